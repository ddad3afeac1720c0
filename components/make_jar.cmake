# Builds one shipped jar so that the same sources and the same JDK always give the same bytes: the
# classes are added in a fixed order and every entry carries one fixed time. The launcher checks some
# shipped jars by SHA-256, so their digests must not change from one build to the next.
#
# cmake -DJAVAC=... -DJAR=... -DSOURCE_DIR=<folder of .java files> -DMANIFEST=<file> -DCLASSES=<scratch>
#       -DOUTPUT=<jar> -DDATE=<ISO-8601 time> -P make_jar.cmake
foreach(input JAVAC JAR SOURCE_DIR MANIFEST CLASSES OUTPUT DATE)
    if(NOT DEFINED ${input})
        message(FATAL_ERROR "make_jar.cmake: ${input} is not set")
    endif()
endforeach()

file(GLOB_RECURSE sources ${SOURCE_DIR}/*.java)
list(SORT sources)
file(REMOVE_RECURSE ${CLASSES})
file(MAKE_DIRECTORY ${CLASSES})
execute_process(
    COMMAND ${JAVAC} --release 17 -encoding UTF-8 -Xlint:all -Werror -d ${CLASSES} ${sources}
    RESULT_VARIABLE status)
if(status)
    message(FATAL_ERROR "javac failed for ${OUTPUT}")
endif()

file(GLOB_RECURSE classes RELATIVE ${CLASSES} ${CLASSES}/*.class)
list(SORT classes)
set(entries)
foreach(class ${classes})
    list(APPEND entries -C ${CLASSES} ${class})
endforeach()

# Into a scratch name first: a failed run must not leave a half-written jar that looks up to date.
set(partial ${OUTPUT}.partial)
file(REMOVE ${partial})
execute_process(
    COMMAND ${JAR} --create --file ${partial} --date ${DATE} --manifest ${MANIFEST} ${entries}
    RESULT_VARIABLE status)
if(status)
    file(REMOVE ${partial})
    message(FATAL_ERROR "jar failed for ${OUTPUT}")
endif()
file(RENAME ${partial} ${OUTPUT})

file(SHA256 ${OUTPUT} digest)
get_filename_component(name ${OUTPUT} NAME)
message(STATUS "${name} SHA-256 ${digest}")
