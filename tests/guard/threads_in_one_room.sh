#!/bin/bash
# Every thread the program starts is started by src/parallel/: no other file under src/
# starts one (std::thread, std::jthread, std::async, pthread_create), and <thread> is
# included only where something of it is used (std::this_thread).
# Usage: threads_in_one_room.sh SRC_DIR
set -u
src=${1:?usage: threads_in_one_room.sh SRC_DIR}
# Files still starting a thread of their own, to be moved onto the room.
allowed=(disk/history.cpp)
status=0
while IFS= read -r -d '' file; do
  rel=${file#"$src"/}
  case $rel in parallel/*) continue ;; esac
  skip=0
  for a in "${allowed[@]}"; do [[ $rel == "$a" ]] && skip=1; done
  # Comments are no code: what they name is left out.
  code=$(sed -e 's://.*$::' "$file")
  if [[ $skip == 0 ]] && grep -nE 'std::(thread|jthread)\b|std::async\b|\bpthread_create\b' <<<"$code" >/dev/null; then
    echo "$rel starts a thread of its own:"
    grep -nE 'std::(thread|jthread)\b|std::async\b|\bpthread_create\b' <<<"$code"
    status=1
  fi
  if grep -qE '^#include <thread>' "$file" && [[ $skip == 0 ]] && ! grep -qE 'std::this_thread' <<<"$code"; then
    echo "$rel includes <thread> and uses nothing of it"
    status=1
  fi
done < <(find "$src" -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
exit $status
