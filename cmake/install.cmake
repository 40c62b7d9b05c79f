# make install: the programs, their manual pages, the sample display files
# and lists, the README, its docs/ and the licence. PREFIX and DESTDIR come
# from the Makefile, which also strips the programs.
include(GNUInstallDirs)

install(TARGETS vouchln RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(program vouchset vouchrec SLMAIL)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

file(GLOB vl_man_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.1)
install(FILES ${vl_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
file(GLOB vl_man5_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.5)
install(FILES ${vl_man5_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)

# Display files and lists keep their CP437 bytes and CR LF line ends. The
# two lists the door must find are there, VERIFY.SL2 empty; the allowed list
# is a sample by another name, since an empty GOODNUM.SL2 refuses everyone.
# The settings file is a sample too: the door reads /etc/vouchline.conf
# whatever the prefix, so copying it there is the sysop's step (the Debian
# package installs it there as a conffile).
install(DIRECTORY ${CMAKE_SOURCE_DIR}/share/vouchline/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vouchline
        FILES_MATCHING PATTERN "*.ANS" PATTERN "*.TXT" PATTERN "BADNUM.SL2" PATTERN "VERIFY.SL2"
        PATTERN "GOODNUM.SL2.sample" PATTERN "vouchline.conf")

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README's links lead into docs/, beside it as in the source.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs DESTINATION ${CMAKE_INSTALL_DOCDIR}
        FILES_MATCHING PATTERN "*.md")
