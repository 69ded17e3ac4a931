#!/bin/sh
# Compiles a unit for its diagnostics only: the compiler parses and checks it
# but generates no code, and the empty object file left behind lets the build
# tool see the unit as done until a header it read changes (the dependency
# file is still written).
out=""
previous=""
for argument in "$@"; do
    [ "$previous" = "-o" ] && out=$argument
    previous=$argument
done
"$@" -fsyntax-only || exit
[ -n "$out" ] && : > "$out"
