/* Expands function-like macros with quoted parameters, multi-line arguments and a self-naming
   macro. */
0#define STR(x) "x"
#define F(a, b) a + b
#define R R
STR(abc) F(1,
 2) R F /* c */
#if 1
#define L(x) <x>
L(y)
#endif
