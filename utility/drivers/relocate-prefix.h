// Relocation of the installation prefix: a driver built for fixed
// directories finds its configured directories again beside the place it
// actually runs from, when its installed tree was moved.
#ifndef UTILITY_DRIVERS_RELOCATE_PREFIX_H
#define UTILITY_DRIVERS_RELOCATE_PREFIX_H

// PREFIX expressed relative to the running program's directory, e.g.
// "/opt/x/bin/../lib/orx/" for a driver in /opt/x/bin configured with
// BIN_PREFIX "/usr/bin/" and PREFIX "/usr/lib/orx/". Null when the program
// runs from BIN_PREFIX itself or nothing can be relocated. The result comes
// from malloc. relocate_prefix resolves symbolic links in the program's
// path first; relocate_prefix_no_resolve does not.
char* relocate_prefix(const char* progname, const char* bin_prefix, const char* prefix);
char* relocate_prefix_no_resolve(const char* progname, const char* bin_prefix, const char* prefix);
char* relocate_prefix_common(const char* progname, const char* bin_prefix, const char* prefix, int resolve);

// Components of PATH, each up to and including the run of '/' that ends it;
// the text after the last run is a final component. Null-terminated, the
// count in *COUNT; null when memory ran out. Free with free_path_components.
char** split_path_components(const char* path, int* count);
void free_path_components(char** components);

#endif
