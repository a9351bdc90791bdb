# SPDX-FileCopyrightText: 2027 The Nimbral developers
# SPDX-License-Identifier: GPL-3.0-or-later

# nimbral_generate_eff_word_list(list output)
# Writes a C++ source holding the words of the EFF large word list ("11111<TAB>abacus" lines) as
# one array. Fails the configuration when the file is missing or is not that list, and runs the
# configuration again when the file changes.
function(nimbral_generate_eff_word_list list output)
    if(NOT EXISTS "${list}")
        message(FATAL_ERROR
            "The EFF large word list is missing: ${list}\n"
            "Install Debian's diceware package (scripts/setup) or point NIMBRAL_EFF_WORDLIST at "
            "the list (eff_large_wordlist.txt).")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${list}")

    file(STRINGS "${list}" lines)
    list(LENGTH lines count)
    if(NOT count EQUAL 7776)
        message(FATAL_ERROR "${list} has ${count} lines instead of the 7776 of the EFF large word list.")
    endif()
    set(words "")
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "^[1-6][1-6][1-6][1-6][1-6]\t([a-z-]+)$")
            message(FATAL_ERROR "${list}: not a line of the EFF large word list: \"${line}\"")
        endif()
        string(APPEND words "    \"${CMAKE_MATCH_1}\",\n")
    endforeach()

    string(CONCAT content "// Generated from ${list} when the build was configured: do not edit.\n"
                "#include \"core/secrets/EffLargeWordList.h\"\n\n"
                "namespace nimbral {\n\n"
                "const char* const kEffLargeWordList[kEffLargeWordCount] = {\n"
                "${words}"
                "};\n\n"
                "}  // namespace nimbral\n")
    # Written only when different, so an unchanged list compiles nothing again.
    file(CONFIGURE OUTPUT "${output}" CONTENT "${content}" @ONLY)
endfunction()
