# Run by `cmake --install`: writes learnerd.service naming the program where this installation
# puts it, which is known only once the prefix is.
set(LEARNERD_INSTALLED_BINARY "${CMAKE_INSTALL_PREFIX}/${LEARNERD_BINDIR}/learnerd")
set(LEARNERD_DOC_DIR "${CMAKE_INSTALL_PREFIX}/${LEARNERD_DOCDIR}")
set(unitDirectory "${LEARNERD_UNIT_DIR}")
if(NOT IS_ABSOLUTE "${unitDirectory}")
  set(unitDirectory "${CMAKE_INSTALL_PREFIX}/${unitDirectory}")
endif()
message(STATUS "Installing: $ENV{DESTDIR}${unitDirectory}/learnerd.service")
configure_file("${LEARNERD_SERVICE_TEMPLATE}" "$ENV{DESTDIR}${unitDirectory}/learnerd.service" @ONLY)
