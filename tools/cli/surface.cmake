# vi_make_tool_surface(DIRECTORY): what surface.table says, made into the
# files that the tool's sources and its completion are built from, in
# DIRECTORY: options.inc (the table of options), help.inc (the help's lists),
# exit-statuses.inc (the statuses' constants) and
# virtual-input.bash-completion. Made when the build is configured, as the
# simulator's data are; a change to the table configures it again.
function(vi_make_tool_surface directory)
  set(table ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/surface.table)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(STRINGS ${table} lines)
  set(commands)
  set(port_commands)
  set(options)
  set(statuses)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^(#|$)")
      continue()
    elseif(line MATCHES "^command[ \t]+([a-z-]+)([ \t]+PORT)?[ \t]*$")
      list(APPEND commands ${CMAKE_MATCH_1})
      if(CMAKE_MATCH_2)
        list(APPEND port_commands ${CMAKE_MATCH_1})
      endif()
    elseif(line MATCHES "^option[ \t]+([a-z-]+)(,([a-zA-Z]))?[ \t]+([^ \t]+)[ \t]+([^ \t]+)[ \t]+(.+)$")
      set(option ${CMAKE_MATCH_1})
      list(APPEND options ${option})
      set(short_${option} "${CMAKE_MATCH_3}")
      string(REPLACE "," ";" where_${option} "${CMAKE_MATCH_4}")
      set(value_${option} "${CMAKE_MATCH_5}")
      set(help_${option} "${CMAKE_MATCH_6}")
    elseif(line MATCHES "^[ \t]+([^ \t].*)$" AND DEFINED option)
      string(APPEND help_${option} "\n${CMAKE_MATCH_1}")
    elseif(line MATCHES "^status[ \t]+([0-9]+)[ \t]+(k[A-Za-z]+)[ \t]+(.+)$")
      list(APPEND statuses ${CMAKE_MATCH_1})
      set(status_name_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
      set(status_meaning_${CMAKE_MATCH_1} "${CMAKE_MATCH_3}")
    else()
      message(FATAL_ERROR "${table}:${number}: not a row of the table: ${line}")
    endif()
  endforeach()

  # The C++ table of options (see options.h), and the places of each.
  set(places_every_command)
  foreach(command IN LISTS commands)
    vi_camel_case(${command} name)
    list(APPEND places_every_command "after(Command::${name})")
  endforeach()
  list(JOIN places_every_command " | " places_every_command)
  set(ids)
  set(rows)
  foreach(option IN LISTS options)
    set(places)
    foreach(where IN LISTS where_${option})
      if(where STREQUAL "-")
        list(APPEND places kBeforeCommand)
      elseif(where STREQUAL "*")
        list(APPEND places kAfterEveryCommand)
      elseif(where IN_LIST commands)
        vi_camel_case(${where} name)
        list(APPEND places "after(Command::${name})")
      else()
        message(FATAL_ERROR "${table}: option ${option}: no command ${where}")
      endif()
    endforeach()
    list(JOIN places " | " places)
    set(short 0)
    if(short_${option})
      set(short "'${short_${option}}'")
    endif()
    set(value nullptr)
    if(NOT value_${option} STREQUAL "-")
      set(value "\"${value_${option}}\"")
    endif()
    vi_camel_case(${option} name)
    string(APPEND ids "${name}, ")
    string(APPEND rows "    {\"${option}\", ${short}, ${value}, ${places}},\n")
  endforeach()
  file(CONFIGURE OUTPUT ${directory}/options.inc @ONLY CONTENT
"// Made from surface.table by surface.cmake: change the table, not this.
inline constexpr Places kAfterEveryCommand = @places_every_command@;

enum Option { @ids@kOptionCount };

inline constexpr OptionRow kOptions[kOptionCount] = {
@rows@};
")

  # The help's lines of options for each place, "-" for before the command.
  set(lists)
  foreach(place - ${commands})
    set(text)
    foreach(option IN LISTS options)
      if(NOT (place IN_LIST where_${option} OR
              (NOT place STREQUAL "-" AND "*" IN_LIST where_${option})))
        continue()
      endif()
      set(names "--${option}")
      if(short_${option})
        set(names "-${short_${option}}, ${names}")
      endif()
      if(NOT value_${option} STREQUAL "-")
        string(APPEND names "=${value_${option}}")
      endif()
      vi_pad("  ${names}" 23 names)
      string(REPLACE "\\" "\\\\" help "${help_${option}}")
      string(REPLACE "\"" "\\\"" help "${help}")
      string(REPLACE "\n" "\\n\" \\\n    \"                       " help "${help}")
      string(APPEND text "    \"${names}${help}\\n\" \\\n")
    endforeach()
    set(macro VI_HELP_OPTIONS_BEFORE_COMMAND)
    if(NOT place STREQUAL "-")
      string(TOUPPER "VI_HELP_OPTIONS_${place}" macro)
      string(REPLACE "-" "_" macro "${macro}")
    endif()
    string(APPEND lists "#define ${macro} \\\n${text}    \"\"\n\n")
  endforeach()
  set(text)
  foreach(status IN LISTS statuses)
    string(REPLACE "\"" "\\\"" meaning "${status_meaning_${status}}")
    string(APPEND text "    \"  ${status}  ${meaning}\\n\" \\\n")
  endforeach()
  file(CONFIGURE OUTPUT ${directory}/help.inc @ONLY CONTENT
"// Made from surface.table by surface.cmake: change the table, not this.
@lists@#define VI_HELP_EXIT_STATUSES \\
@text@    \"\"
")

  # The exit statuses' constants.
  set(constants)
  set(names)
  foreach(status IN LISTS statuses)
    string(APPEND constants
      "inline constexpr int ${status_name_${status}} = ${status};  // ${status_meaning_${status}}\n")
    list(APPEND names ${status_name_${status}})
  endforeach()
  list(JOIN names ", " names)
  file(CONFIGURE OUTPUT ${directory}/exit-statuses.inc @ONLY CONTENT
"// Made from surface.table by surface.cmake: change the table, not this.
@constants@
inline constexpr int kExitStatuses[] = {@names@};
")

  # The completion's lists (see the file's head).
  list(JOIN commands " " VI_COMPLETION_COMMANDS)
  list(JOIN port_commands " " VI_COMPLETION_PORT_COMMANDS)
  set(VI_COMPLETION_OPTIONS)
  foreach(option IN LISTS options)
    list(JOIN where_${option} "," where)
    set(long "--${option}")
    if(NOT value_${option} STREQUAL "-")
      string(APPEND long "=${value_${option}}")
    endif()
    vi_pad("${where}" 12 where)
    set(line "${where}${long}")
    if(short_${option})
      vi_pad("${line}" 28 line)
      string(APPEND line "-${short_${option}}")
    endif()
    string(APPEND VI_COMPLETION_OPTIONS "${line}\n")
  endforeach()
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/virtual-input.bash-completion.in
    ${directory}/virtual-input.bash-completion @ONLY)
endfunction()

# kName for the name "name" or "two-words" (kTwoWords).
function(vi_camel_case name out)
  string(REPLACE "-" ";" words "${name}")
  set(result k)
  foreach(word IN LISTS words)
    string(SUBSTRING "${word}" 0 1 first)
    string(TOUPPER "${first}" first)
    string(SUBSTRING "${word}" 1 -1 rest)
    string(APPEND result "${first}${rest}")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# `text` followed by blanks up to `width` columns, or by two if it is wider.
function(vi_pad text width out)
  string(LENGTH "${text}" length)
  math(EXPR blanks "${width} - ${length}")
  if(blanks LESS 2)
    set(blanks 2)
  endif()
  string(REPEAT " " ${blanks} padding)
  set(${out} "${text}${padding}" PARENT_SCOPE)
endfunction()
