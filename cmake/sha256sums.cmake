# Run by cpack after each generator: SHA256SUMS beside the packages, in the
# form `sha256sum -c` reads, listing every package of this version made so far.
file(GLOB packages RELATIVE ${CPACK_PACKAGE_DIRECTORY}
     ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_NAME}[_-]${CPACK_PACKAGE_VERSION}[_-]*)
list(SORT packages)
set(sums "")
foreach(package IN LISTS packages)
  file(SHA256 ${CPACK_PACKAGE_DIRECTORY}/${package} sum)
  string(APPEND sums "${sum}  ${package}\n")
endforeach()
file(WRITE ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS "${sums}")
