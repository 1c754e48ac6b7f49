// What --icf asks for, as the option set and the relocation settings both
// give it.
#ifndef LINKER_OPTIONS_FOLD_MODE_H
#define LINKER_OPTIONS_FOLD_MODE_H

namespace quarry {

enum Fold_mode : int { fold_none = 0, fold_all = 1, fold_safe = 2 };

}  // namespace quarry

#endif
