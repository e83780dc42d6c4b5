# Runs the real executable, found beside this one's folder: <build>/cli/.
zr_test(test_cli SOURCES test_cli.cpp LIBS zr_platform LABELS cli)
add_dependencies(test_cli zreplace-cli)
