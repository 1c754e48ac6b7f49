+#define M(x, ...) x __VA_OPT__(,) __VA_ARGS__
M(1) M(1,2) and or not_eq __cplusplus R"(raw
)" u8"s" 1'000
