/*
 * Defines what the command-line tool prints: its help, progress and result lines, summaries, and
 * error messages. Each text is read by name through texts.h, and textos lists the same objects for
 * the walk over the tables. Most lines are templates for Formatar, whose arguments are strings,
 * counts included, given in the order of the conversions. Several facts, such as the encoding
 * names and the order of the arguments, appear in more than one text and have to be changed
 * together.
 */
#include "catalogs/texts.h"

// The command-line tool's own texts. No catalog holds entries for them.
namespace zreplacecli {
// One literal made of adjacent pieces, so each line needs its own \n, and the last one already
// ends the output. The text holds no percent sign and thus reads the same shown directly or
// through Formatar. In the example near the end, 'x*' replaces the empty matches before a, before
// b, before d and at the end, and also the x itself; the x and the empty match after it make the
// double dash in "-a-b--d-".
TNamedText suso{"zreplacecli.suso",
                "Uso: zreplace-cli [opções] PASTA FILTRO LOCALIZAR SUBSTITUIR\n"
                "\n"
                "Substitui LOCALIZAR por SUBSTITUIR em cada arquivo de PASTA cujo nome combina\n"
                "com FILTRO (por exemplo \"*.txt\", ou vários padrões separados por ';':\n"
                "\"*.htm;*.html\"); subpastas só com -r. Cada arquivo é regravado com quebras\n"
                "de linha CR LF; arquivos binários ficam intactos.\n"
                "\n"
                "Opções:\n"
                "  --no-backup       não copia cada arquivo para <nome>.bak antes de regravá-lo\n"
                "  --case-sensitive  diferencia maiúsculas de minúsculas ao localizar\n"
                "  -E, --regex       LOCALIZAR é uma expressão regular, casada dentro de cada\n"
                "                    linha (^ e $ nas pontas da linha; nunca atravessa uma quebra);\n"
                "                    SUBSTITUIR aceita $0..$99, ${n}, ${nome} e $$ (um cifrão)\n"
                "  --yes             responde Sim quando SUBSTITUIR está vazio\n"
                "  --verbose         uma linha por arquivo: regravado, intacto (binário) ou ignorado;\n"
                "                    num erro, também a causa dada pelo sistema\n"
                "  --dry-run         não grava nada; mostra quantas ocorrências seriam substituídas\n"
                "  --no-wait         se outra execução trabalha na mesma pasta, recusa em vez de\n"
                "                    esperar que ela termine\n"
                "  --encoding=COD    lê e grava cada arquivo na codificação COD: auto (padrão),\n"
                "                    utf-8, utf-16le, utf-16be, cp1252 ou bytes\n"
                "  -r, --recursive   também cada subpasta de PASTA (links para pastas não são\n"
                "                    seguidos; .git, .hg e .svn são pulados)\n"
                "  --include-vcs     com -r, entra também em .git, .hg e .svn\n"
                "  --one-file-system com -r, não entra em pastas de outro sistema de arquivos\n"
                "  --exclude PADRÃO  deixa de fora arquivos e pastas cujo nome combina com PADRÃO;\n"
                "                    pode ser repetida (--exclude node_modules --exclude '*.min.js')\n"
                "  --preview         não grava nada; mostra cada linha que mudaria, antes (-) e\n"
                "                    depois (+), com o trecho alterado em cor num terminal (nunca\n"
                "                    com NO_COLOR)\n"
                "  --jobs N          com -r, N pastas processadas ao mesmo tempo (padrão: os núcleos)\n"
                "  --help            mostra este texto\n"
                "  --version         mostra a versão\n"
                "  --                os argumentos seguintes não são opções\n"
                "\n"
                "Cada arquivo novo vai primeiro para um arquivo temporário privado ao lado do\n"
                "original e é gravado no disco antes de tomar o lugar dele: uma queda de energia\n"
                "deixa cada arquivo com o conteúdo antigo ou com o novo. Exceção: um arquivo com\n"
                "vários links físicos é regravado no próprio lugar, para que todos os nomes vejam\n"
                "o novo conteúdo; uma queda durante essa gravação pode deixá-lo misturado, e o\n"
                "backup (feito por padrão) guarda o conteúdo antigo.\n"
                "\n"
                "Codificação (auto): uma marca de ordem de bytes (BOM) decide entre UTF-8,\n"
                "UTF-16 LE e UTF-16 BE; sem marca, um arquivo UTF-8 válido é UTF-8 e qualquer\n"
                "outro está na página de código ANSI (Windows-1252 no Linux; a do sistema no\n"
                "Windows). Cada arquivo é regravado na própria codificação, com a mesma marca;\n"
                "um texto que a codificação do arquivo não comporta faz o arquivo falhar, nunca\n"
                "vira '?'. Com bytes, LOCALIZAR é comparado byte a byte, sem conversão.\n"
                "--verbose e --dry-run mostram a codificação de cada arquivo.\n"
                "\n"
                "Exemplos:\n"
                "  zreplace-cli -r site '*.htm;*.html' http:// https://\n"
                "  zreplace-cli -r --exclude build --exclude '*.min.js' src '*.js' var let\n"
                "  zreplace-cli -r --preview docs '*.md' Zentavolo Zentavolo\\ Replace\n"
                "  zreplace-cli -r -E src '*.c' 'old_(\\w+)' 'new_$1'\n"
                "\n"
                "Com -E, um casamento vazio também é substituído, mas nunca logo após outro\n"
                "vazio no mesmo ponto: 'x*' por '-' transforma \"abxd\" em \"-a-b--d-\".\n"
                "Uma expressão ou substituição inválida (\"(ab\", \"$2\" sem grupo 2) é\n"
                "recusada com o motivo e a posição, código de saída 2, sem mudar nada.\n"
                "\n"
                "Códigos de saída: 0 concluído, 1 erro, 2 uso incorreto, 3 recusado;\n"
                "130, 143 ou 129 interrompido (Ctrl+C, SIGTERM, SIGHUP).\n"};
// Takes the option as it was typed. The hint on where to find the options is the separate text
// below, so it can follow other usage errors too.
TNamedText sopcaodesconhecida{"zreplacecli.sopcaodesconhecida", "Opção desconhecida: %s"};
TNamedText sconsulteajuda{"zreplacecli.sconsulteajuda", "Use --help para ver as opções."};
// The number 4 and the names are fixed in the text and must agree with the first line of suso;
// only what was received is an argument.
TNamedText snumeroargumentos{"zreplacecli.snumeroargumentos",
                             "São esperados 4 argumentos, PASTA FILTRO LOCALIZAR SUBSTITUIR; recebidos: %s"};
// Goes after a question on the same line, hence the space at each end. The capital N marks No as
// the default by the usual convention, and the letter s stands for Sim.
TNamedText ssimnao{"zreplacecli.ssimnao", " [s/N] "};
// Takes the position, the total and the name: {"3", "12", "a.txt"} gives "[3/12] a.txt".
TNamedText sprogresso{"zreplacecli.sprogresso", "[%s/%s] %s"};
// This line, sbinario and the ignorado lines below use the three words that the help gives for
// --verbose, so a change of wording belongs in suso as well.
TNamedText sregravado{"zreplacecli.sregravado", "regravado: %s"};
TNamedText sbinario{"zreplacecli.sbinario", "intacto (binário): %s"};
// Here the file comes first and the count second, unlike the totals, which start with a count.
TNamedText socorrencias{"zreplacecli.socorrencias", "%s: %s ocorrência(s)"};
// Worded as what would happen, since the help says that --dry-run writes nothing; sbinario is the
// wording for a real run.
TNamedText sbinariosimulacao{"zreplacecli.sbinariosimulacao", "%s: binário, ficaria intacto"};
// Takes three counts in this order: occurrences, text files, binary files.
TNamedText stotalsimulacao{"zreplacecli.stotalsimulacao",
                           "Total: %s ocorrência(s) em %s arquivo(s) de texto; %s binário(s)"};
TNamedText snaoarquivo{"zreplacecli.snaoarquivo", "ignorado (não é um arquivo comum): %s"};
// For a file reached again by another name after it was rewritten; a second pass would apply the
// replacement to its own result.
TNamedText soutronome{"zreplacecli.soutronome", "ignorado (outro nome de um arquivo já regravado): %s"};
// The link belongs to one user and the file to another; the argument completes the line after the
// colon.
TNamedText slinkalheio{"zreplacecli.slinkalheio",
                       "ignorado (link de outro usuário para um arquivo que não é dele): %s"};
TNamedText spastanaolistada{"zreplacecli.spastanaolistada", "Não é possível listar a pasta \"%s\""};
// The refusal that goes with --no-wait in the help. It states that nothing was changed, so it fits
// only before the first write.
TNamedText spastaocupada{"zreplacecli.spastaocupada",
                         "Outra execução está trabalhando na pasta \"%s\"; nada foi alterado."};
// The counterpart for a run that waits; the dots are part of the text, and the folder goes inside
// the quotes.
TNamedText saguardando{"zreplacecli.saguardando", "Aguardando outra execução terminar na pasta \"%s\"..."};
// A line of its own for the system's reason, which the help promises with --verbose when an error
// occurs.
TNamedText scausa{"zreplacecli.scausa", "Causa: %s"};
// A line about a file, and the encoding it was read in.
TNamedText scodificacao{"zreplacecli.scodificacao", "%s [%s]"};
// Repeats the six names listed under --encoding in suso; a new encoding has to be added in both
// places. The argument is the name that was not recognized.
TNamedText scodificacaodesconhecida{
    "zreplacecli.scodificacaodesconhecida",
    "Codificação desconhecida: %s (use auto, utf-8, utf-16le, utf-16be, cp1252 ou "
    "bytes)"};
// Takes the rewritten files and then the binary ones. It has no place for folders or ignored
// files, which sresumoarvore adds.
TNamedText sresumo{"zreplacecli.sresumo", "%s arquivo(s) regravado(s), %s binário(s) intacto(s)."};
// Wraps a finished error message and adds the file: {"Stream read error", "a.txt"} gives "Stream
// read error (arquivo "a.txt")". A % inside the message is kept, because Formatar does not scan
// what it inserts.
TNamedText serronoarquivo{"zreplacecli.serronoarquivo", "%s (arquivo \"%s\")"};

// Takes the option's name, not its value, since the value is what is missing.
TNamedText sfaltavalor{"zreplacecli.sfaltavalor", "Falta o valor da opção %s"};
// The option's name is fixed in the text, so the argument is only the rejected pattern. It says
// that a pattern applies to a name and may not contain a folder.
TNamedText sexcluirinvalido{"zreplacecli.sexcluirinvalido",
                            "--exclude recebe um nome ou padrão de nome, sem pasta: \"%s\""};
// The range 1 to 256 is written out here and not passed in, so it has to follow the limit that the
// option's check applies.
TNamedText strabalhadoresinvalido{"zreplacecli.strabalhadoresinvalido",
                                  "--jobs recebe um número de 1 a 256: \"%s\""};
// The closing summary of a run over a tree.
TNamedText sresumoarvore{"zreplacecli.sresumoarvore",
                         "%s arquivo(s) regravado(s) com %s substituição(ões), %s sem ocorrências, "
                         "%s binário(s) intacto(s), %s ignorado(s); %s pasta(s)."};
// Takes five counts: occurrences, text files, those without occurrences, binary files and folders.
// With {"7", "3", "1", "2", "4"} it reads 7 occurrences in 3 text files, 1 of them without any, 2
// binary files and 4 folders. Unlike sresumoarvore it has no count of ignored files.
TNamedText stotalarvore{"zreplacecli.stotalarvore",
                        "Total: %s ocorrência(s) em %s arquivo(s) de texto (%s sem ocorrências); "
                        "%s binário(s); %s pasta(s)"};
// A line of the preview cut for display: its whole length in bytes.
TNamedText spreviacortada{"zreplacecli.spreviacortada", "  (linha de %s bytes, mostrada em parte)"};

// The regular expressions' (--regex): the whole message, with the reason
// (%s) and its 1-based position in characters (%d), then the reasons.
TNamedText sregexinvalida{"zreplacecli.sregexinvalida", "Expressão regular inválida: %s (posição %d)"};
// Same arguments as sregexinvalida, but for the replacement: {"chave sem fim", "3"} gives
// "Substituição inválida: chave sem fim (posição 3)".
TNamedText ssubstituicaoinvalida{"zreplacecli.ssubstituicaoinvalida",
                                 "Substituição inválida: %s (posição %d)"};
// The reasons start here. They are set into the middle of one of the two messages above, so they
// have no capital, no full stop and no conversion of their own.
TNamedText sregexparentese{"zreplacecli.sregexparentese", "parêntese sem par"};
TNamedText sregexclassesemfim{"zreplacecli.sregexclassesemfim", "classe de caracteres sem fim"};
// A range whose end comes before its start, such as z-a; the next text is for a range that is
// wrong in another way.
TNamedText sregexintervaloinvertido{"zreplacecli.sregexintervaloinvertido", "intervalo invertido"};
TNamedText sregexintervaloinvalido{"zreplacecli.sregexintervaloinvalido", "intervalo inválido"};
TNamedText sregexnadaarepetir{"zreplacecli.sregexnadaarepetir", "nada a repetir"};
TNamedText sregexrepeticaorepetida{"zreplacecli.sregexrepeticaorepetida", "repetição repetida"};
// The limit of 1000 is part of the wording, so it must change along with the limit itself.
TNamedText sregexrepeticaogrande{"zreplacecli.sregexrepeticaogrande", "repetição acima de 1000"};
TNamedText sregexgrande{"zreplacecli.sregexgrande", "expressão grande demais"};
TNamedText sregexlookaround{"zreplacecli.sregexlookaround", "look-around não é suportado"};
// Concerns a reference to a group inside the expression; the help offers $1 and the like only in
// the replacement.
TNamedText sregexreferencia{"zreplacecli.sregexreferencia", "referência a grupo não é suportada"};
TNamedText sregexgrupodesconhecido{"zreplacecli.sregexgrupodesconhecido", "construção de grupo desconhecida"};
TNamedText sregexnomeinvalido{"zreplacecli.sregexnomeinvalido", "nome de grupo inválido"};
TNamedText sregexnomerepetido{"zreplacecli.sregexnomerepetido", "nome de grupo repetido"};
TNamedText sregexescapeincompleto{"zreplacecli.sregexescapeincompleto", "escape incompleto"};
TNamedText sregexescapedesconhecido{"zreplacecli.sregexescapedesconhecido", "escape desconhecido"};
TNamedText sregexcodigoinvalido{"zreplacecli.sregexcodigoinvalido", "código de caractere inválido"};
TNamedText sregexutf8{"zreplacecli.sregexutf8", "texto que não é UTF-8"};
TNamedText ssubstgrupoinexistente{"zreplacecli.ssubstgrupoinexistente", "grupo inexistente"};
// The $ signs need no escape, because Formatar treats only % as special; the user sees "$$"
// exactly as it has to be typed.
TNamedText ssubstcifrao{"zreplacecli.ssubstcifrao", "$ sem grupo (use $$ para um cifrão)"};
TNamedText ssubstchavesemfim{"zreplacecli.ssubstchavesemfim", "chave sem fim"};

// Holds pointers and not copies, so a CurrentText changed through the table is what code reading
// the text by name gets next. The order need not follow the definitions, but a text left out would
// be missing from the walk.
TNamedText* const textos[] = {
    &suso,
    &sopcaodesconhecida,
    &sconsulteajuda,
    &snumeroargumentos,
    &ssimnao,
    &sprogresso,
    &sregravado,
    &sbinario,
    &socorrencias,
    &sbinariosimulacao,
    &stotalsimulacao,
    &snaoarquivo,
    &soutronome,
    &slinkalheio,
    &spastanaolistada,
    &spastaocupada,
    &saguardando,
    &scausa,
    &sresumo,
    &serronoarquivo,
    &scodificacao,
    &scodificacaodesconhecida,
    &sfaltavalor,
    &sexcluirinvalido,
    &strabalhadoresinvalido,
    &sresumoarvore,
    &stotalarvore,
    &spreviacortada,
    &sregexinvalida,
    &ssubstituicaoinvalida,
    &sregexparentese,
    &sregexclassesemfim,
    &sregexintervaloinvertido,
    &sregexintervaloinvalido,
    &sregexnadaarepetir,
    &sregexrepeticaorepetida,
    &sregexrepeticaogrande,
    &sregexgrande,
    &sregexlookaround,
    &sregexreferencia,
    &sregexgrupodesconhecido,
    &sregexnomeinvalido,
    &sregexnomerepetido,
    &sregexescapeincompleto,
    &sregexescapedesconhecido,
    &sregexcodigoinvalido,
    &sregexutf8,
    &ssubstgrupoinexistente,
    &ssubstcifrao,
    &ssubstchavesemfim,
};
}  // namespace zreplacecli

// The span takes its length from the array, so a pointer added to textos is counted without a
// change here.
extern const TNamedTextTable kTabelaZreplacecli{"zreplacecli", zreplacecli::textos};
