#include "catalogs/texts.h"

// The program's own texts. No catalog holds entries for them.
namespace umain {
TNamedText sdirnaoexiste{"umain.sdirnaoexiste", "Diretório não existe: %s"};
TNamedText sfiltroinval{"umain.sfiltroinval", "Filtro inválido"};
TNamedText stextolocalizarinval{"umain.stextolocalizarinval", "Texto inválido para localizar"};
TNamedText sconfsubsituirvazio{"umain.sconfsubsituirvazio", "O texto de substituição está vazio. Continuar?"};
TNamedText sprocessando{"umain.sprocessando", "Processando: %s"};
// Another run works in the folder; this one waits for it to end.
TNamedText saguardandopasta{"umain.saguardandopasta", "Aguardando outra execução terminar na pasta: %s"};
TNamedText sarquivoalterado{"umain.sarquivoalterado",
                            "O arquivo %s foi alterado por outro programa durante a substituição."};
// Another program holds the file open and lets it be neither replaced nor
// written; the file.
TNamedText sarquivoemuso{"umain.sarquivoemuso", "O arquivo %s está em uso por outro programa."};
// A file's encoding cannot hold the search or the replacement; the file
// and its encoding's name.
TNamedText stextonaocodificavel{"umain.stextonaocodificavel",
                                "O texto não pode ser gravado na codificação do arquivo %s (%s)."};
// A UTF-16 file with a surrogate out of its pair, or an odd number of bytes.
TNamedText scodificacaoinvalida{"umain.scodificacaoinvalida", "O arquivo %s não é texto %s válido."};
TNamedText shomepage{"umain.shomepage", "www.zentavolo.com.br"};
// Seven lines, two of them empty, separated by single CRs; no CR after the
// last line, which the catalog step would otherwise strip.
TNamedText ssobre{"umain.ssobre",
                  "Zentavolo Replace 1.1\r\rZentavolo Informática\rwww.zentavolo.com.br\r"
                  "contato@zentavolo.com.br\r\rTodos os direitos reservados."};

TNamedText* const textos[] = {&sdirnaoexiste,        &sfiltroinval,  &stextolocalizarinval,
                              &sconfsubsituirvazio,  &sprocessando,  &stextonaocodificavel,
                              &scodificacaoinvalida, &shomepage,     &ssobre,
                              &sarquivoalterado,     &sarquivoemuso, &saguardandopasta};
}  // namespace umain

extern const TNamedTextTable kTabelaUmain{"umain", umain::textos};
