# Tools and rules of the Windows builds.

enable_language(C RC)

# A ready installation.
set(ZV_STAGE ${PROJECT_BINARY_DIR}/stage)
add_custom_target(stage ALL)
file(MAKE_DIRECTORY ${ZV_STAGE}/simulator ${ZV_GENERATED}/idl)

add_compile_definitions(WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
add_compile_options(-ffunction-sections -fdata-sections)
# Single-precision values are rounded to single precision at every step, as on x64: the x87 unit keeps them
# in its wider registers, which changes the rates that the events carry. This compiler has no standard
# excess-precision mode for C++, so float arithmetic moves to SSE, which needs no more than a Pentium III.
# SSE2 would move doubles too, which the DLL does not compute, and made the DLL 8 KiB larger. With SSE the
# compiler realigns the stack where it needs more than the 4 bytes that callers promise.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    add_compile_options(-msse -mfpmath=sse)
endif()
# Static, so that nothing needs the compiler's run-time DLLs. --kill-at gives exports their plain names.
add_link_options(-static LINKER:--gc-sections,--kill-at,--enable-stdcall-fixup,--dynamicbase,--nxcompat,--no-insert-timestamp)
set(CMAKE_SHARED_MODULE_PREFIX "")

find_program(ZV_WIDL NAMES widl-stable widl REQUIRED)
find_path(ZV_SYSTEM_IDL oaidl.idl PATHS /usr/include/wine/wine/windows REQUIRED)
find_path(ZV_SYSTEM_TYPELIBS stdole2.tlb PATHS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows REQUIRED)

# zv_compile_idl(NAME [TYPELIB FILE] [DEPENDS FILE...]): the target NAME_idl, which makes "idl/NAME.h".
function(zv_compile_idl name)
    cmake_parse_arguments(arg "" TYPELIB DEPENDS ${ARGN})
    math(EXPR bits "8 * ${CMAKE_SIZEOF_VOID_P}")
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/${name}.idl)
    set(header ${ZV_GENERATED}/idl/${name}.h)
    set(widl ${ZV_WIDL} --win${bits} -I${CMAKE_CURRENT_SOURCE_DIR} -I${ZV_SYSTEM_IDL} -L${ZV_SYSTEM_TYPELIBS})
    # Given by its bare name, because widl copies the path into the header.
    add_custom_command(OUTPUT ${header} COMMAND ${widl} -h -o ${header} ${name}.idl
                       WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} DEPENDS ${source} ${arg_DEPENDS})
    if(arg_TYPELIB)
        add_custom_command(OUTPUT ${arg_TYPELIB} COMMAND ${widl} -t -o ${arg_TYPELIB} ${source}
                           DEPENDS ${source} ${arg_DEPENDS})
    endif()
    add_custom_target(${name}_idl DEPENDS ${header} ${arg_TYPELIB})
endfunction()

# zv_dll(TARGET): a DLL that leaves nothing of its threads behind when it is unloaded.
function(zv_dll target)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/com/threadrecords.cpp)
endfunction()

# zv_stage(TARGET [FOLDER]): builds a DLL or program straight into the installation.
function(zv_stage target)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ZV_STAGE}/${ARGN}
                                               RUNTIME_OUTPUT_DIRECTORY ${ZV_STAGE}/${ARGN})
    add_dependencies(stage ${target})
endfunction()
