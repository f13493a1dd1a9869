# Embeds a file of the page (its style sheet or its script) in a C++ header, with the hash a
# Content-Security-Policy allows it by: "sha256-" and the base64 of its SHA-256.
#   cmake -DINPUT=file -DNAME=Name -DOUTPUT=header.hpp -P Embed.cmake
# defines exporter::kName (the file's text, as a std::string_view) and exporter::kNameHash.

function(hex_to_base64 hex out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" length)
  set(result "")
  set(i 0)
  while(i LESS length)
    # Three bytes (six hex digits) at a time; the last group may be short.
    math(EXPR left "${length} - ${i}")
    if(left GREATER_EQUAL 6)
      set(take 6)
    else()
      set(take ${left})
    endif()
    string(SUBSTRING "${hex}" ${i} ${take} group)
    set(padded "${group}")
    string(LENGTH "${padded}" plen)
    while(plen LESS 6)
      string(APPEND padded "0")
      string(LENGTH "${padded}" plen)
    endwhile()
    math(EXPR value "0x${padded}")
    math(EXPR chars "${take} / 2 + 1")
    foreach(shift 18 12 6 0)
      math(EXPR index "(${value} >> ${shift}) & 63")
      string(SUBSTRING "${alphabet}" ${index} 1 c)
      if(chars GREATER 0)
        string(APPEND result "${c}")
      else()
        string(APPEND result "=")
      endif()
      math(EXPR chars "${chars} - 1")
    endforeach()
    math(EXPR i "${i} + ${take}")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Nothing in a script or a style sheet may end its element early.
file(READ "${INPUT}" text)
string(TOLOWER "${text}" text)
foreach(end "</script" "</style" "<!--")
  string(FIND "${text}" "${end}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${INPUT} holds \"${end}\", which would end its element in the page")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
file(SHA256 "${INPUT}" digest)
hex_to_base64("${digest}" hash)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} by cmake/Embed.cmake: do not edit.\n"
  "#pragma once\n\n#include <string_view>\n\nnamespace exporter {\n\n"
  "inline constexpr char k${NAME}Bytes[] = {${bytes}'\\0'};\n"
  "inline constexpr std::string_view k${NAME}{k${NAME}Bytes, ${size}};\n"
  "inline constexpr std::string_view k${NAME}Hash = \"sha256-${hash}\";\n\n"
  "}  // namespace exporter\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
