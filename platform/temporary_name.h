// Names of the temporary files the platform layer makes beside a target.
#pragma once

#include <string>

namespace plat {

// `<target>.zr-tmp-` and six random letters or digits.
std::string RandomTemporaryName(const std::string& target);

// The name under which a backup made by a second name stages the old file
// before it takes the backup's name: of temporary form, never listed.
std::string BackupStagingName(const std::string& target);

}  // namespace plat
