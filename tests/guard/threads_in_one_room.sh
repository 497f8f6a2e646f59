#!/bin/bash
# Every thread the program starts is started by src/parallel/: no other file under src/
# starts one (std::thread, std::jthread, std::async, pthread_create), and <thread> is
# included only where something of it is used (std::this_thread).
# Usage: threads_in_one_room.sh SRC_DIR
set -u
src=${1:?usage: threads_in_one_room.sh SRC_DIR}
status=0
while IFS= read -r -d '' file; do
  rel=${file#"$src"/}
  case $rel in parallel/*) continue ;; esac
  # Comments are no code: what they name is left out.
  code=$(sed -e 's://.*$::' "$file")
  if grep -nE 'std::(thread|jthread)\b|std::async\b|\bpthread_create\b' <<<"$code" >/dev/null; then
    echo "$rel starts a thread of its own:"
    grep -nE 'std::(thread|jthread)\b|std::async\b|\bpthread_create\b' <<<"$code"
    status=1
  fi
  if grep -qE '^#include <thread>' "$file" && ! grep -qE 'std::this_thread' <<<"$code"; then
    echo "$rel includes <thread> and uses nothing of it"
    status=1
  fi
done < <(find "$src" -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
exit $status
