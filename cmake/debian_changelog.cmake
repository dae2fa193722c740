# Writes the Debian changelog of the package (changelog.gz, as Debian wants
# it for a native package) from CHANGELOG.md, so there is one changelog to
# keep. Run as a script at build time:
#   cmake -DSOURCE_DIR=... -DOUTPUT=.../changelog.gz -DMAINTAINER=... \
#         -DGZIP=... [-DGIT=...] -P debian_changelog.cmake
# Each "## VERSION" of CHANGELOG.md is an entry, its text indented under
# it, "- " items as "* ", "### " headings as "Heading:"; the title above
# the first entry is left out.
# The newest entry is dated SOURCE_DATE_EPOCH when set, else by the last
# commit that changed CHANGELOG.md; every older one by the commit that
# added its heading (without git, all by the newest's date). The output is
# rewritten only when its text changes, so a build that changes nothing
# leaves it alone.
cmake_minimum_required(VERSION 3.20)

foreach(required SOURCE_DIR OUTPUT MAINTAINER GZIP)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "debian_changelog.cmake needs -D${required}=...")
  endif()
endforeach()
set(markdown ${SOURCE_DIR}/CHANGELOG.md)
file(READ ${markdown} text)

# The RFC 2822 date Debian changelogs carry, of a time since the epoch.
function(debian_date epoch out)
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  set(${out} "${date}" PARENT_SCOPE)
endfunction()

function(git_epoch out)
  set(${out} "" PARENT_SCOPE)
  if(NOT GIT OR NOT EXISTS ${SOURCE_DIR}/.git)
    return()
  endif()
  execute_process(COMMAND ${GIT} log ${ARGN} --format=%ct -- CHANGELOG.md
                  WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE epochs
                  ERROR_QUIET RESULT_VARIABLE result)
  if(result EQUAL 0)
    string(REGEX MATCHALL "[0-9]+" epochs "${epochs}")
    if(epochs)
      list(GET epochs -1 last)  # the oldest that matched
      set(${out} ${last} PARENT_SCOPE)
    endif()
  endif()
endfunction()

if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(newest_epoch $ENV{SOURCE_DATE_EPOCH})
else()
  git_epoch(newest_epoch -1)
  if(NOT newest_epoch)
    string(TIMESTAMP newest_epoch "%s" UTC)
  endif()
endif()

# The headings, in order, newest first; the text between them.
string(REGEX MATCHALL "\n## [^\n]+" headings "\n${text}")
if(NOT headings)
  message(FATAL_ERROR "${markdown} has no \"## VERSION\" heading")
endif()
set(debian "")
set(rest "\n${text}")
set(first TRUE)
foreach(heading IN LISTS headings)
  string(REGEX REPLACE "^\n## " "" version "${heading}")
  string(STRIP "${version}" version)
  if(NOT version MATCHES "^[0-9][0-9A-Za-z.+~-]*$")
    message(FATAL_ERROR "${markdown}: \"## ${version}\" is no version")
  endif()
  string(FIND "${rest}" "${heading}" at)
  string(LENGTH "${heading}" heading_length)
  math(EXPR body_at "${at} + ${heading_length}")
  string(SUBSTRING "${rest}" ${body_at} -1 rest)
  string(FIND "${rest}" "\n## " next)
  string(SUBSTRING "${rest}" 0 ${next} body)

  # Every line indented by two, items marked "*", blank lines at either
  # end dropped.
  string(REGEX REPLACE "\n([^\n])" "\n  \\1" body "${body}")
  string(REGEX REPLACE "\n( *)- " "\n\\1* " body "${body}")
  # A "### Part" heading within an entry is a line of its own, "Part:".
  string(REGEX REPLACE "\n  ### ([^\n]+)" "\n  \\1:" body "${body}")
  string(STRIP "${body}" body)

  if(first)
    set(epoch ${newest_epoch})
    set(first FALSE)
  else()
    string(REPLACE "." "\\." pattern "${version}")
    git_epoch(epoch "-G^## ${pattern}$")
    if(NOT epoch)
      set(epoch ${newest_epoch})
    endif()
  endif()
  debian_date(${epoch} date)
  string(APPEND debian "korvald (${version}) unstable; urgency=medium\n\n  ${body}\n\n -- ${MAINTAINER}  ${date}\n\n")
endforeach()
string(REGEX REPLACE "\n\n$" "\n" debian "${debian}")

get_filename_component(output_dir ${OUTPUT} DIRECTORY)
set(plain ${output_dir}/changelog)
if(EXISTS ${plain} AND EXISTS ${OUTPUT})
  file(READ ${plain} before)
  if(before STREQUAL debian)
    return()
  endif()
endif()
file(WRITE ${plain} "${debian}")
execute_process(COMMAND ${GZIP} -9 -n -c ${plain} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "gzip failed on ${plain}")
endif()
