/* Passes __has_attribute through a macro argument, bare and with an operand. */
¢#define M(x) [x]
M(__has_attribute) M(__has_attribute(a)) __has_cpp_attribute(b c)
#if M(__has_attribute)
#endif
