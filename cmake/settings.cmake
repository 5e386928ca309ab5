# What every target of the project is built with.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_CXX_FLAGS_RELEASE "-O2")

find_package(Python3 3.10 REQUIRED COMPONENTS Interpreter)
# -B keeps byte code out of the source tree.
set(ZV_PYTHON ${Python3_EXECUTABLE} -B)

set(ZV_GENERATED ${PROJECT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${ZV_GENERATED}/texts)
include_directories(${PROJECT_SOURCE_DIR}/src ${ZV_GENERATED})

add_compile_options(-Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion -Werror)

# Exceptions tell where they were raised. These make that a path within the project, whoever built it.
add_compile_options(
    -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=
    -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/src/=./
    -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/src/zv_=../zv_
    -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/src/zv_server/=zv_server/
    -fmacro-prefix-map=${ZV_GENERATED}/=)

# A slip in an index must stop at a check, never run on in the host's memory.
add_compile_definitions(_GLIBCXX_ASSERTIONS)

if(NOT WIN32)
    add_compile_options(-O1 -fsanitize=address,undefined -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
endif()
