/*
 * Defines the command-line tool's Portuguese texts as global named objects, all built by one
 * macro. Every placeholder is %s, counts included, so the number and order of the markers in a
 * text must agree with the values its caller passes.
 */
#include "cli/textos.h"

namespace zreplacecli {

// ZR_TEXTO(scausa, ...) defines the variable scausa under the key "zreplacecli.scausa", so
// renaming a variable changes its key too. The text is given twice, so both text fields start out
// equal.
#define ZR_TEXTO(nome, texto) \
  TNamedText nome { "zreplacecli." #nome, texto, texto }

ZR_TEXTO(suso,
         "Uso: zreplace-cli [opções] PASTA FILTRO LOCALIZAR SUBSTITUIR\n"
         "\n"
         "Substitui LOCALIZAR por SUBSTITUIR em cada arquivo de PASTA cujo nome combina\n"
         "com FILTRO (por exemplo \"*.txt\"); subpastas não são visitadas. Cada arquivo é\n"
         "regravado com quebras de linha CR LF; arquivos binários ficam intactos.\n"
         "\n"
         "Opções:\n"
         "  --no-backup       não copia cada arquivo para <nome>.bak antes de regravá-lo\n"
         "  --case-sensitive  diferencia maiúsculas de minúsculas ao localizar\n"
         "  --yes             responde Sim quando SUBSTITUIR está vazio\n"
         "  --verbose         uma linha por arquivo: regravado, intacto (binário) ou ignorado;\n"
         "                    num erro, também a causa dada pelo sistema\n"
         "  --dry-run         não grava nada; mostra quantas ocorrências seriam substituídas\n"
         "  --help            mostra este texto\n"
         "  --                os argumentos seguintes não são opções\n"
         "\n"
         "Códigos de saída: 0 concluído, 1 erro, 2 uso incorreto, 3 recusado.\n");
ZR_TEXTO(sopcaodesconhecida, "Opção desconhecida: %s");
// Names the four arguments in the same order as the usage line in suso; a change to one belongs in
// the other.
ZR_TEXTO(snumeroargumentos, "São esperados 4 argumentos, PASTA FILTRO LOCALIZAR SUBSTITUIR; recebidos: %s");
ZR_TEXTO(ssimnao, " [s/N] ");
// The values 3, 12 and a.txt give "[3/12] a.txt".
ZR_TEXTO(sprogresso, "[%s/%s] %s");
ZR_TEXTO(sregravado, "regravado: %s");
ZR_TEXTO(sbinario, "intacto (binário): %s");
ZR_TEXTO(socorrencias, "%s: %s ocorrência(s)");
ZR_TEXTO(sbinariosimulacao, "%s: binário, ficaria intacto");
// Takes three counts, in this order: occurrences, text files, binary files.
ZR_TEXTO(stotalsimulacao, "Total: %s ocorrência(s) em %s arquivo(s) de texto; %s binário(s)");
ZR_TEXTO(snaoarquivo, "ignorado (não é um arquivo comum): %s");
ZR_TEXTO(soutronome, "ignorado (outro nome de um arquivo já regravado): %s");
ZR_TEXTO(scausa, "Causa: %s");
ZR_TEXTO(sresumo, "%s arquivo(s) regravado(s), %s binário(s) intacto(s).");

#undef ZR_TEXTO

}  // namespace zreplacecli
