"#define cat(a,b) a##b
#define s(x) #x
#define e(x,...) f(x, ##__VA_ARGS__)
cat(1,2) s(a "\n") e(1) e(1,2) cat(+,-)
#if 1?2:3
__LINE__ __FILE__ __COUNTER__
#elif defined X
#else
#endif
