#!/usr/bin/env bash
# The 32-bit stage: Quillpost.exe as users get it, built for i686 and run
# under Wine's 32-bit half (by qemu where the kernel runs no 32-bit code,
# which scripts/setup arranges): every Windows test, as the 64-bit stage runs
# them.
#
# usage: win32_stage.sh I686_TREE (configured as scripts/test does, with the
# Linux-built emulator)
set -euo pipefail
tree=$1
start=$SECONDS

# Wine starts a 32-bit program through its 32-bit loader, an i386 program.
# Without it the stage is skipped (77), as on a machine set up with
# --no-win32 or one that cannot run it.
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  echo "win32_stage.sh: Wine's 32-bit loader does not run here (scripts/setup sets it up where it can): skipped" >&2
  exit 77
fi

ctest --test-dir "$tree" --output-on-failure -j "$(nproc)"
echo "32-bit stage: $((SECONDS - start)) s"
