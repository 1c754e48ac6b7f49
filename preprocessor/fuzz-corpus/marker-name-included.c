 # 1 "/x.h" 1
#include __FILE__
#import __FILE__
