/# comment
#define X 1
.word X # trailing
