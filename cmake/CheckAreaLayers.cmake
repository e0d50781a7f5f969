# mivo_check_area_layers(<area targets, lowest first>): the build refuses a target of an area (its
# library, plugin, module, tests and fixtures), or any other target named Mivo*, that reaches an area
# above its own, judged on what the tools resolved rather than on how a line is spelled:
# - links: the links of every target after generation, generator expressions evaluated, paths to a
#   library's file and aliases taken for the target they name, walked to their closure;
# - include folders: the target's resolved include folders, none of which may hold the folder of an
#   area above it, lie inside one or be an area above's exported include root;
# - headers: the compiler's own account of what each object read (Ninja's deps log), every header in
#   its own area or an area below.
# The links and include folders are checked before anything of ours compiles (GATE, a target every
# compiled target of ours links); the headers once every checked target is built. Call it once
# every target it judges is defined, in the directory that found the packages their generator
# expressions name (a deferred call at the end of Mivo/).
#
# A target's own area: MIVO_HOME_AREA (tests and fixtures name theirs), else the area whose folder
# holds it; the targets of <top>/Mivo itself gather the whole application, and a target named Mivo*
# outside the application's folder lies below every area.
set(_mivo_area_layers_script "${CMAKE_CURRENT_LIST_DIR}/check_area_layers.py")

# Every target defined in `dir` and the folders below it.
function(_mivo_targets_below out dir)
  get_property(found DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _mivo_targets_below(more "${subdir}")
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The rank in `areas` of the area `target` belongs to: -1 below every area, the number of areas
# above every area (what gathers the whole application).
function(_mivo_home_rank out target areas area_dirs)
  list(LENGTH areas whole)
  get_target_property(homes ${target} MIVO_HOME_AREA)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(rank -1)
  if(homes)
    foreach(home IN LISTS homes)
      list(FIND areas ${home} home_rank)
      if(home STREQUAL "MivoApp")
        set(home_rank ${whole})
      endif()
      if(home_rank GREATER rank)
        set(rank ${home_rank})
      endif()
    endforeach()
  elseif(source_dir STREQUAL "${PROJECT_SOURCE_DIR}/Mivo")
    set(rank ${whole}) # the executable and what gathers every area for it
  else()
    foreach(area dir IN ZIP_LISTS areas area_dirs)
      cmake_path(IS_PREFIX dir "${source_dir}" NORMALIZE inside)
      if(inside)
        list(FIND areas ${area} rank)
        break()
      endif()
    endforeach()
  endif()
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

# The aliases among the names that `target`'s links mention, also inside generator expressions, as
# "alias=target" (what a link names once its expressions are evaluated).
function(_mivo_link_aliases out target)
  set(found)
  foreach(property IN ITEMS LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(entries ${target} ${property})
    if(NOT entries)
      continue()
    endif()
    string(REGEX MATCHALL "[A-Za-z0-9_.+-]+(::[A-Za-z0-9_.+-]+)*" names "${entries}")
    foreach(name IN LISTS names)
      if(TARGET "${name}")
        get_target_property(aliased "${name}" ALIASED_TARGET)
        if(aliased)
          list(APPEND found "${name}=${aliased}")
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(mivo_check_area_layers)
  cmake_parse_arguments(ARG "" "GATE" "AREAS" ${ARGN})
  set(areas ${ARG_AREAS})
  list(LENGTH areas whole)
  set(table "${CMAKE_BINARY_DIR}/area-layers")
  set(manifest "whole\t${whole}\n")
  set(area_dirs)
  set(rank 0)
  foreach(area IN LISTS areas)
    get_target_property(dir ${area} SOURCE_DIR)
    get_target_property(binary_dir ${area} BINARY_DIR)
    list(APPEND area_dirs "${dir}")
    string(APPEND manifest "area\t${area}\t${rank}\t${dir}\t${binary_dir}\n")
    math(EXPR rank "${rank} + 1")
  endforeach()

  _mivo_targets_below(targets "${PROJECT_SOURCE_DIR}")
  set(generated)
  set(checked)
  set(aliases)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC|SHARED|MODULE|OBJECT|INTERFACE)_LIBRARY$|^EXECUTABLE$")
      continue()
    endif()
    _mivo_home_rank(rank ${target} "${areas}" "${area_dirs}")
    set(check 0)
    if(rank GREATER_EQUAL 0 AND rank LESS whole OR (rank EQUAL -1 AND target MATCHES "^Mivo"))
      set(check 1)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        list(APPEND checked ${target})
      endif()
    endif()
    _mivo_link_aliases(found ${target})
    list(APPEND aliases ${found})
    # What the target resolves to after generation, one entry a line: its own links and exported
    # include folders as written, evaluated (a link feature's libraries and a private link of a static
    # library read as plain links), and its
    # include folders with all it inherits.
    set(content "")
    set(properties INTERFACE_LINK_LIBRARIES INTERFACE_INCLUDE_DIRECTORIES)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND properties LINK_LIBRARIES)
    endif()
    foreach(property IN LISTS properties)
      get_target_property(raw ${target} ${property})
      if(NOT raw)
        set(raw "")
      endif()
      string(REGEX REPLACE "\\$<LINK_(LIBRARY|GROUP):[A-Za-z0-9_]+," "$<1:" raw "${raw}")
      string(REPLACE "$<LINK_ONLY:" "$<1:" raw "${raw}")
      string(APPEND content "${property}\n\t$<JOIN:${raw},\n\t>\n")
    endforeach()
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      string(APPEND content "INCLUDE_DIRECTORIES\n\t$<JOIN:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,\n\t>\n")
    endif()
    if(type MATCHES "^(STATIC|SHARED|MODULE)_LIBRARY$")
      string(APPEND content "FILE\n\t$<TARGET_FILE:${target}>\n")
    endif()
    file(GENERATE OUTPUT "${table}/${target}.txt" CONTENT "${content}" TARGET ${target})
    string(APPEND manifest "target\t${target}\t${rank}\t${check}\n")
    list(APPEND generated "${table}/${target}.txt")
  endforeach()
  list(REMOVE_DUPLICATES aliases)
  foreach(alias IN LISTS aliases)
    string(REPLACE "=" "\t" alias "${alias}")
    string(APPEND manifest "alias\t${alias}\n")
  endforeach()
  file(CONFIGURE OUTPUT "${table}/manifest.txt" CONTENT "${manifest}" @ONLY)

  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(stamp "${table}/links-and-folders.stamp")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND Python3::Interpreter "${_mivo_area_layers_script}" links "${table}" "${stamp}"
    DEPENDS "${table}/manifest.txt" ${generated} "${_mivo_area_layers_script}"
    COMMENT "Checking the resolved links and include folders of the areas"
    VERBATIM)
  add_custom_target(mivo_area_links DEPENDS "${stamp}")
  if(ARG_GATE)
    add_dependencies(${ARG_GATE} mivo_area_links)
  endif()

  # The compiler's dependencies are in Ninja's log once the objects are built; the compile commands
  # name the objects the build has now.
  if(CMAKE_GENERATOR MATCHES "Ninja" AND CMAKE_EXPORT_COMPILE_COMMANDS)
    set(stamp "${table}/headers.stamp")
    add_custom_command(OUTPUT "${stamp}"
      COMMAND Python3::Interpreter "${_mivo_area_layers_script}" headers "${table}" "${stamp}"
              "${CMAKE_BINARY_DIR}/.ninja_deps" "${CMAKE_BINARY_DIR}/compile_commands.json"
      DEPENDS ${checked} "${table}/manifest.txt" ${generated} "${CMAKE_BINARY_DIR}/compile_commands.json"
              "${_mivo_area_layers_script}"
      COMMENT "Checking the headers that the areas' objects read"
      VERBATIM)
    add_custom_target(mivo_area_headers ALL DEPENDS "${stamp}")
  endif()
endfunction()
