# The release packages, made by cpack in one run:
#   DEB  tavikcut_<version>_amd64.deb: tavikcut, tavikls and tavikcat in
#        /usr/bin, and tavikmount (which makes the package depend on
#        fuse3), their manual pages, their bash completion, the disk's
#        MIME type and magic(5) fragment, and the copyright and changelog in
#        /usr/share/doc/tavikcut;
#   TGZ  the three and tavikmount, statically linked (tavikmount with
#        Debian's libfuse3.a), with the manual pages, the MIME type
#        and magic fragment, their bash completion in a folder
#        bash-completion, README and LICENSE, for any Linux of its
#        architecture;
#   ZIP  the three Windows programs, cross-built with MinGW-w64, with README
#        and LICENSE;
# and, made by the build beside them, tavikcut-web-<version>.zip: the page,
# built with Emscripten, in a folder to copy as it is to any static host.
# Each takes its own install component; cmake/cpack-generators.cmake picks
# the one for each generator. SHA256SUMS, beside them, lists all of them,
# and BUILDINFO the Debian packages and versions each was built with.
#
# Built from the same commit, in any folder, the packages are the same bit
# for bit: every time stamp is the commit's (SOURCE_DATE_EPOCH, as Debian's
# reproducible builds set it), no binary holds the folder it was built in,
# installed files and folders have fixed modes, and the manual page and
# changelog are compressed without a name or time.

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(CPACK_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE CPACK_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
set(build_paths -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
list(JOIN build_paths " " build_path_flags) # for the Windows build's flags
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
target_compile_options(tavikcut_lib PRIVATE ${build_paths})
foreach(command ${TAVIKCUT_COMMANDS})
  target_compile_options(${command} PRIVATE ${build_paths})
endforeach()

configure_file(packaging/changelog changelog COPYONLY)
gzip_in_build(changelog)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

foreach(command ${TAVIKCUT_COMMANDS})
  add_executable(${command}-static src/${command}_main.cpp)
  target_compile_options(${command}-static PRIVATE ${TAVIKCUT_WARNINGS} ${build_paths})
  target_link_libraries(${command}-static PRIVATE tavikcut_lib)
  target_link_options(${command}-static PRIVATE -static)
  set_target_properties(${command}-static PROPERTIES OUTPUT_NAME ${command} RUNTIME_OUTPUT_DIRECTORY static)
  install(TARGETS ${command}-static RUNTIME DESTINATION . COMPONENT static)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${command}.1 DESTINATION . COMPONENT static)
endforeach()
# tavikmount with libfuse3 linked in: FUSE's mount as root is the kernel's
# call, and as another user the fusermount3 of the machine it runs on.
if(TARGET tavikmount)
  add_executable(tavikmount-static ${TAVIKCUT_MOUNT_SOURCES})
  target_compile_options(tavikmount-static PRIVATE ${TAVIKCUT_WARNINGS} ${build_paths})
  target_compile_definitions(tavikmount-static PRIVATE _FILE_OFFSET_BITS=64)
  target_include_directories(tavikmount-static PRIVATE ${FUSE3_INCLUDE_DIRS})
  target_link_libraries(tavikmount-static PRIVATE tavikcut_lib ${FUSE3_STATIC_LDFLAGS})
  target_link_options(tavikmount-static PRIVATE -static)
  set_target_properties(tavikmount-static PROPERTIES OUTPUT_NAME tavikmount RUNTIME_OUTPUT_DIRECTORY static)
  install(TARGETS tavikmount-static RUNTIME DESTINATION . COMPONENT static)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tavikmount.1 DESTINATION . COMPONENT static)
  target_compile_options(tavikmount PRIVATE ${build_paths})
  # fusermount3, which mounts for a user other than root.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS fuse3)
endif()
install(FILES README.md LICENSE data/tavikcut.xml data/tavik.magic DESTINATION . COMPONENT static)
install(FILES ${TAVIKCUT_COMPLETION_FILES} DESTINATION bash-completion COMPONENT static)

include(ExternalProject)
ExternalProject_Add(windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR}/windows
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
             -DBUILD_TESTING=OFF
             "-DCMAKE_CXX_FLAGS=${build_path_flags}"
             # Stripped as it is linked: CPACK_STRIP_FILES strips only the
             # targets this build installs, not a program built beside it.
             # The flags of the build type, so that the toolchain's own
             # (static, no link time) stay.
             -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${TAVIKCUT_COMMANDS}
  INSTALL_COMMAND "")
foreach(command ${TAVIKCUT_COMMANDS})
  install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/windows/${command}.exe DESTINATION . COMPONENT windows)
endforeach()
install(FILES README.md LICENSE DESTINATION . COMPONENT windows)

# The page, and its zip, made by web/zip.mjs with the page's own zip library:
# the files in a fixed order, with the commit's time and nothing else of
# the build's files.
set(web_folder tavikcut-web-${PROJECT_VERSION})
ExternalProject_Add(web
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR}/web
  CMAKE_COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs ${CMAKE_COMMAND}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
             -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "-DCMAKE_CXX_FLAGS=${build_path_flags}"
  BUILD_COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs ${CMAKE_COMMAND} --build <BINARY_DIR> --target page
  INSTALL_COMMAND "")
find_program(NODE node REQUIRED)
add_custom_command(OUTPUT ${web_folder}.zip
                   COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${NODE} ${PROJECT_SOURCE_DIR}/web/zip.mjs web/web/page ${web_folder}.zip
                           ${web_folder} ${CPACK_SOURCE_DATE_EPOCH} web/web/node_modules
                   DEPENDS web ${PROJECT_SOURCE_DIR}/web/zip.mjs
                   WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_custom_target(web-zip ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${web_folder}.zip)

set(CPACK_PACKAGE_NAME tavikcut)
set(CPACK_PACKAGE_VENDOR "the tavikcut authors")
set(CPACK_PACKAGE_CONTACT "tavikcut authors <tavikcut@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "extract, list or read the files of a raw disk image")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB TGZ ZIP)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-generators.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/sha256sums.cmake)

set(CPACK_DEBIAN_PACKAGE_NAME tavikcut)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The synopsis line is CPACK_PACKAGE_DESCRIPTION_SUMMARY.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tavikcut unpacks every file stored on a raw disk image of 512-byte sectors
that carries the signature Tavik in sector 14. It checks the signature,
prints one listing line per directory entry and writes each file, under its
own name, into the current working directory. tavikls lists such disks
without writing anything, as text or JSON; tavikcat sends their files to
standard output; tavikmount mounts such a disk as a read-only folder,
through FUSE.
.
Damaged and partial images are read as far as they go, names that cannot be
stored are written under a substitute, and no file is ever created outside
the current directory.")

include(CPack)
