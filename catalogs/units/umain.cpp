#include "catalogs/texts.h"

// The program's own texts. No catalog holds entries for them.
namespace umain {
TNamedText sdirnaoexiste{"umain.sdirnaoexiste", "Diretório não existe: %s"};
TNamedText sfiltroinval{"umain.sfiltroinval", "Filtro inválido"};
TNamedText stextolocalizarinval{"umain.stextolocalizarinval", "Texto inválido para localizar"};
TNamedText sconfsubsituirvazio{"umain.sconfsubsituirvazio", "O texto de substituição está vazio. Continuar?"};
TNamedText sprocessando{"umain.sprocessando", "Processando: %s"};
TNamedText sarquivoalterado{"umain.sarquivoalterado",
                            "O arquivo %s foi alterado por outro programa durante a substituição."};
TNamedText shomepage{"umain.shomepage", "www.zentavolo.com.br"};
// Seven lines, two of them empty, separated by single CRs; no CR after the
// last line, which the catalog step would otherwise strip.
TNamedText ssobre{"umain.ssobre",
                  "Zentavolo Replace 1.1\r\rZentavolo Informática\rwww.zentavolo.com.br\r"
                  "contato@zentavolo.com.br\r\rTodos os direitos reservados."};

TNamedText* const textos[] = {
    &sdirnaoexiste, &sfiltroinval, &stextolocalizarinval, &sconfsubsituirvazio, &sprocessando,
    &shomepage,     &ssobre,       &sarquivoalterado};
}  // namespace umain

extern const TNamedTextTable kTabelaUmain{"umain", umain::textos};
