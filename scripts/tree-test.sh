#!/usr/bin/env bash
# The source tree holds sources only: no committed file is a compiled object, library or core
# dump, and what a build or a crash leaves in the tree is ignored by git. Skipped outside a git
# checkout (a release archive has no history to keep clean).
#   tree-test.sh <source folder>
set -euo pipefail
cd "$1"
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "Not a git checkout; nothing to check."
  exit 0
fi

# Committed files, by their first bytes: ELF objects and programs, ar archives, core dumps.
found=0
while IFS= read -r -d '' file; do
  [ -f "$file" ] || continue
  magic=$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')
  case $magic in
    7f454c46*) echo "committed compiled file (ELF): $file" >&2; found=1 ;;
    213c617263683e0a) echo "committed static library (ar): $file" >&2; found=1 ;;
  esac
done < <(git ls-files -z)

# What builds, compilers, debuggers and fuzzers write, wherever in the tree.
for name in a.out main.o TamselKit/images/x.o libfoo.a Modules/m.so lib/libz.so.1 core core.4242 \
            Tamsel/app/vgcore.77 build/test/bin/morvane build-fuzz/x build-asan/CMakeCache.txt \
            crash-da39a3ee5e6b4b0d3255bfef95601890afd80709 compile_commands.json; do
  git check-ignore -q --no-index "$name" || { echo "not ignored by git: $name" >&2; found=1; }
done
# Source folders whose names look like build output stay in the tree.
for name in TamselDocs/core/Reader.cpp scripts/tree-test.sh; do
  if git check-ignore -q --no-index "$name"; then echo "ignored by git, but a source: $name" >&2; found=1; fi
done
exit "$found"
