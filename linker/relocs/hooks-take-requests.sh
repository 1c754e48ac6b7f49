#!/bin/sh
# A back end's relocation hooks (gc_process_relocs, scan_relocs,
# relocate_section, scan_relocatable_relocs, emit_relocs_scan,
# relocate_relocs) take the one request of linker/base/reloc-request.h,
# spelled out where they are declared, defined and instantiated: no macro
# names a hook, so that grep and an editor find every signature, and each
# hook's first parameter is its request. A hook is a member so named that is
# virtual, an override, or named with its class; a free function or a
# helper class's member of the same name is not one. Strings and // comments
# are not read. Prints the offending lines and fails. With an argument,
# checks that tree instead of the linker's own (the check's own test plants
# faults).
cd "${1:-$(dirname "$0")/..}" || exit 2
hooks='gc_process_relocs|scan_relocs|relocate_section|scan_relocatable_relocs|emit_relocs_scan|relocate_relocs'
found=$(find . -type f \( -name '*.cc' -o -name '*.h' \) -print | sort | while read -r file; do
  sed -e 's/"\([^"\\]\|\\.\)*"/""/g' -e 's://.*$::' "$file" |
    awk -v file="$file" -v hooks="$hooks" '
      BEGIN {
        named = "(^|[^A-Za-z0-9_])(" hooks ")[ \t]*\\("
        declared = "(^|[ \t])void[ \t]+([A-Za-z_][A-Za-z0-9_<>, ]*::)?(" hooks ")\\("
        request = "^const (Scan|Relocate|Relocate_relocs)_request<"
      }
      # A macro whose text names a hook, reported at its #define.
      !in_macro && /^[ \t]*#[ \t]*define[ \t]/ {
        in_macro = 1; macro_line = FNR; macro_text = $0; reported = 0
      }
      in_macro {
        if (!reported && $0 ~ named) { print file ":" macro_line ":" macro_text; reported = 1 }
        if ($0 !~ /\\[ \t]*$/) in_macro = 0
        next
      }
      # A declaration, definition or instantiation, read to its ";" or "{".
      statement == "" && $0 ~ declared { statement = $0; first = $0; first_line = FNR }
      statement != "" && FNR != first_line { statement = statement " " $0 }
      statement != "" && statement ~ /[;{]/ {
        head = statement
        sub(/\(.*$/, "", head)
        if (statement ~ /(^|[^A-Za-z0-9_])(override|virtual)([^A-Za-z0-9_]|$)/ || head ~ /::/) {
          parameters = statement
          sub(/^[^(]*\([ \t]*/, "", parameters)
          if (parameters !~ request) print file ":" first_line ":" first
        }
        statement = ""
      }'
done)
if [ -n "$found" ]; then
  echo "relocation hooks not taking their request (declare them with it, in no macro):"
  echo "$found"
  exit 1
fi
