
#define R R##"(
R