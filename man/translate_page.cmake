# One manual page in one language, from the English page and the language's
# PO file: cmake -DPO4A=... -DPAGE=... -DPO=... -DLANGUAGE=... -DOUTPUT=...
# -P translate_page.cmake
#
# po4a keeps a page only when all of its paragraphs are translated (--keep
# 100) and otherwise says so and ends well; the page is then missing, which
# fails the build here with the way to mend it. The PO file is only read.

foreach(variable PO4A PAGE PO LANGUAGE OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "translate_page.cmake needs -D${variable}=...")
  endif()
endforeach()

get_filename_component(name "${PAGE}" NAME)
get_filename_component(folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
file(REMOVE "${OUTPUT}")

# po4a takes its documents from a configuration file, written beside the
# page it makes.
set(config "${OUTPUT}.po4a.cfg")
file(WRITE "${config}"
  "[po4a_langs] ${LANGUAGE}\n"
  "[po4a_paths] ${OUTPUT}.pot ${LANGUAGE}:${PO}\n"
  "[type: man] ${PAGE} ${LANGUAGE}:${OUTPUT}\n")
execute_process(
  COMMAND "${PO4A}" --no-update --no-backups --keep 100
          --master-charset UTF-8 --localized-charset UTF-8 "${config}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
file(REMOVE "${config}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "po4a could not translate ${name} into ${LANGUAGE}:\n${out}")
endif()
if(NOT EXISTS "${OUTPUT}")
  message(FATAL_ERROR "The manual page ${name} is not translated completely into "
    "${LANGUAGE} (${PO}):\n${out}\n"
    "Run man/translations update and translate the strings it lists.")
endif()

# po4a escapes the hyphens of the header's date (2026\-12\-13) as in running
# text; man and mandoc read the date only as the English page writes it. The
# formatter knows English hyphenation only, which breaks Spanish words in the
# wrong places ("reg-istros"): the translated page is not hyphenated.
file(READ "${OUTPUT}" text)
string(REGEX REPLACE "(\n\\.TH +[^ \n]+ +[0-9]+ +)([0-9]+)\\\\-([0-9]+)\\\\-([0-9]+)( [^\n]*)"
  "\\1\\2-\\3-\\4\\5\n.nh" text "${text}")
if(NOT text MATCHES "\n\\.TH [^\n]*\n\\.nh\n")
  message(FATAL_ERROR "The translated page ${OUTPUT} has no header line .TH NAME SECTION DATE")
endif()
file(WRITE "${OUTPUT}" "${text}")
