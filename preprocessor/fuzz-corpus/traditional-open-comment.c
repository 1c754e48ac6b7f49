0#define Q "
#define C Q"/*
C x
