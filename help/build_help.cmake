# Builds the help: run as cmake -P with SOURCE_DIR, STAGE_DIR, CHM, HTML_DIR, CHMCMD and ICONV.
#
# The pages are kept in UTF-8 and turned into GB2312 here. The help file says it is Chinese
# (language 0x804), so CHM readers decode its contents, index, titles and pages in the Chinese
# code page whatever a page declares; UTF-8 pages came out garbled in them. The HTML copies are
# the very same bytes, and their meta element tells browsers the encoding.
include(${CMAKE_CURRENT_LIST_DIR}/hhp_files.cmake)

set(utf8_meta "text/html; charset=utf-8")
set(gb2312_meta "text/html; charset=gb2312")

# Writes SOURCE_DIR/name as GB2312 to STAGE_DIR/name; a page's meta element follows.
function(encode name)
    file(READ ${SOURCE_DIR}/${name} text)
    if(name MATCHES "\\.(html|hhc|hhk)$")
        string(FIND "${text}" "${utf8_meta}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "help/${name} has no <meta http-equiv=\"Content-Type\" "
                "content=\"${utf8_meta}\">")
        endif()
        string(REPLACE "${utf8_meta}" "${gb2312_meta}" text "${text}")
    endif()
    file(WRITE ${STAGE_DIR}/${name}.utf8 "${text}")
    execute_process(COMMAND ${ICONV} -f UTF-8 -t GB2312 ${STAGE_DIR}/${name}.utf8
        OUTPUT_FILE ${STAGE_DIR}/${name}
        RESULT_VARIABLE status
        ERROR_VARIABLE errors)
    file(REMOVE ${STAGE_DIR}/${name}.utf8)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "help/${name} holds text that GB2312 cannot: ${errors}")
    endif()
endfunction()

tovrix_hhp_files(${SOURCE_DIR}/Tovrix.hhp files)
file(REMOVE_RECURSE ${STAGE_DIR})
file(MAKE_DIRECTORY ${STAGE_DIR})
foreach(name Tovrix.hhp Tovrix.hhc Tovrix.hhk ${files})
    if(name MATCHES "\\.(html|hhc|hhk|hhp)$")
        encode(${name})
    else()
        file(COPY_FILE ${SOURCE_DIR}/${name} ${STAGE_DIR}/${name})
    endif()
endforeach()

# chmcmd exits with 0 even when it reports a missing page or anchor, so its words are read: only
# its banner and its notes are expected.
execute_process(COMMAND ${CHMCMD} Tovrix.hhp
    WORKING_DIRECTORY ${STAGE_DIR}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
string(REPLACE "\r" "" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(complaints)
foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(NOT line STREQUAL "" AND NOT line MATCHES "^(Note: |Writing CHM |chmcmd, a CHM compiler)")
        list(APPEND complaints "${line}")
    endif()
endforeach()
if(NOT status EQUAL 0 OR complaints OR NOT EXISTS ${STAGE_DIR}/Tovrix.chm)
    list(JOIN complaints "\n  " complaints)
    message(FATAL_ERROR "chmcmd failed to compile the help (exit status ${status}):\n  ${complaints}")
endif()

# The help file is replaced in one step, so a reader never sees half of it.
file(COPY_FILE ${STAGE_DIR}/Tovrix.chm ${CHM}.new)
file(RENAME ${CHM}.new ${CHM})

# The HTML copies: earlier pages are removed, so a page taken out of the help goes from here too.
file(MAKE_DIRECTORY ${HTML_DIR})
file(GLOB old_pages ${HTML_DIR}/*.html ${HTML_DIR}/*.css)
if(old_pages)
    file(REMOVE ${old_pages})
endif()
foreach(name IN LISTS files)
    file(COPY_FILE ${STAGE_DIR}/${name} ${HTML_DIR}/${name})
endforeach()
