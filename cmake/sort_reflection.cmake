# cmake -DIN=raw.json -DOUT=sorted.json -P sort_reflection.cmake
# Writes a shader's reflection with its uniform blocks in slot order.
# spirv-cross lists blocks by their SPIR-V ids, which follow declaration
# order, not slots; scripts take a block's index in the list as its slot, so
# the list is sorted by (set, binding).
file(READ "${IN}" text)
string(JSON count ERROR_VARIABLE no_blocks LENGTH "${text}" ubos)
if(NOT no_blocks AND count GREATER 1)
  math(EXPR last "${count} - 1")
  set(keys)
  foreach(i RANGE ${last})
    string(JSON set GET "${text}" ubos ${i} set)
    string(JSON binding GET "${text}" ubos ${i} binding)
    math(EXPR key "${set} * 1000000 + ${binding} + 1000000000")
    string(JSON block_${key} GET "${text}" ubos ${i})
    list(APPEND keys ${key})
  endforeach()
  list(SORT keys COMPARE NATURAL)
  string(JSON text SET "${text}" ubos "[]")
  set(i 0)
  foreach(key ${keys})
    string(JSON text SET "${text}" ubos ${i} "${block_${key}}")
    math(EXPR i "${i} + 1")
  endforeach()
endif()
file(WRITE "${OUT}" "${text}\n")
