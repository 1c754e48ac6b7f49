"#if (1<<63) + -1>>1 * 7/-2 % 3 || 0?1/0:5
x
#endif
#ifndef G
#define G
#pragma once
_Pragma("message(\"m\")")
#pragma push_macro("G")
#undef G
#pragma pop_macro("G")
#endif
#line 44 "x.c"
# 33 "f.c" 1 3
#assert machine(arm)
#if #machine(arm)
#endif
#unassert machine
