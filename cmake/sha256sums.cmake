# Run by cpack after each generator: SHA256SUMS beside the packages, in the
# form `sha256sum -c` reads, and BUILDINFO, the Debian packages and versions
# each was built with (packaging/buildinfo). This generator's package is not
# in its place yet, so it is hashed where cpack made it; the others' are
# read from the folder.
file(GLOB made ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_NAME}[_-]${CPACK_PACKAGE_VERSION}[_-]*
               ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_NAME}-web-${CPACK_PACKAGE_VERSION}.zip)
set(by_name "")
foreach(package IN LISTS made CPACK_PACKAGE_FILES)
  cmake_path(GET package FILENAME name)
  set(path_of_${name} ${package})
  list(APPEND by_name ${name})
endforeach()
list(REMOVE_DUPLICATES by_name)
list(SORT by_name)
set(sums "")
foreach(name IN LISTS by_name)
  file(SHA256 ${path_of_${name}} sum)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS "${sums}")
execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../packaging/buildinfo ${CPACK_PACKAGE_VERSION} ${CPACK_PACKAGE_DIRECTORY}
                COMMAND_ERROR_IS_FATAL ANY)
