# Faults that strike a replace run part-way: real ones where the machine
# allows (a file-size limit, a small or read-only file system, a file held
# open), the OS layer's seam elsewhere.
zr_test(test_falhas_processar SOURCES test_falhas_processar.cpp LIBS zr_engine LABELS reliability)
