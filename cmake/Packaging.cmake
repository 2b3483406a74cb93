# Two Debian packages from one build (cpack in the build folder):
#   vellumark-update        the wizard, /usr/lib/vellumark/update, where Vellumark starts it;
#                           not on PATH: users never start it by hand.
#   vellumark-update-tools  update-publish and update-server for whoever publishes releases.
# Binaries are stripped; their debug symbols are not packaged.

set(VEL_DEB_DIR ${PROJECT_SOURCE_DIR}/packaging/debian)
set(VEL_DEB_REVISION 1)

# Never a wizard with the test hook: a build for testing packages its twin without it.
if(VELLUMARK_TEST_HOOKS)
  install(TARGETS update-shipped RUNTIME DESTINATION lib/vellumark COMPONENT wizard)
else()
  install(TARGETS update RUNTIME DESTINATION lib/vellumark COMPONENT wizard)
endif()
install(TARGETS update-publish update-server RUNTIME DESTINATION bin COMPONENT tools)
# The polkit action that lets pkexec start the wizard as root with its window, offered
# to a user who cannot change the program folder; it names the installed program file.
install(FILES ${VEL_DEB_DIR}/com.vellumark.update.policy DESTINATION share/polkit-1/actions
        COMPONENT wizard)
# The compilers' version notes (.comment) are of no use in an installed program.
foreach(program lib/vellumark/update bin/update-publish bin/update-server)
  if(program MATCHES "^lib/")
    set(component wizard)
  else()
    set(component tools)
  endif()
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${program}\" COMMAND_ERROR_IS_FATAL ANY)"
          COMPONENT ${component})
endforeach()

# Per package: copyright, the Debian changelog (gzip -n: the same bytes on every build)
# and the tools' manual pages.
find_program(VEL_GZIP gzip REQUIRED)
set(VEL_DEB_STAGE ${CMAKE_BINARY_DIR}/packaging)
function(vel_deb_gzip source target)
  add_custom_command(OUTPUT ${target}
    COMMAND ${VEL_GZIP} -9nc ${source} > ${target}
    DEPENDS ${source}
    VERBATIM)
endfunction()
vel_deb_gzip(${VEL_DEB_DIR}/changelog ${VEL_DEB_STAGE}/changelog.Debian.gz)
vel_deb_gzip(${VEL_DEB_DIR}/update-publish.1 ${VEL_DEB_STAGE}/update-publish.1.gz)
vel_deb_gzip(${VEL_DEB_DIR}/update-server.1 ${VEL_DEB_STAGE}/update-server.1.gz)
add_custom_target(vel_deb_files ALL DEPENDS
  ${VEL_DEB_STAGE}/changelog.Debian.gz ${VEL_DEB_STAGE}/update-publish.1.gz
  ${VEL_DEB_STAGE}/update-server.1.gz)

foreach(component wizard tools)
  if(component STREQUAL wizard)
    set(package vellumark-update)
  else()
    set(package vellumark-update-tools)
  endif()
  install(FILES ${VEL_DEB_DIR}/copyright ${VEL_DEB_STAGE}/changelog.Debian.gz
          DESTINATION share/doc/${package} COMPONENT ${component})
  install(FILES ${VEL_DEB_DIR}/${package}.lintian-overrides DESTINATION share/lintian/overrides
          RENAME ${package} COMPONENT ${component})
endforeach()
install(FILES ${VEL_DEB_STAGE}/update-publish.1.gz ${VEL_DEB_STAGE}/update-server.1.gz
        DESTINATION share/man/man1 COMPONENT tools)
install(FILES tools/README.md DESTINATION share/doc/vellumark-update-tools RENAME README.md
        COMPONENT tools)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellumark-update)
set(CPACK_PACKAGE_VENDOR "Vellumark")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL wizard tools)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VEL_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vellumark developers <developers@vellumark.example>")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Files and folders as Debian wants them, whatever the umask of whoever builds.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_WIZARD_PACKAGE_NAME vellumark-update)
set(CPACK_DEBIAN_WIZARD_PACKAGE_SECTION misc)
# Not linked, so not found from the binary: the window needs Qt's platform plugins, and
# the update web page opens through xdg-open.
set(CPACK_DEBIAN_WIZARD_PACKAGE_DEPENDS "qt6-qpa-plugins, xdg-utils")
# pkexec starts the wizard again as root where the user cannot change the program
# folder; without it the wizard says whom to ask.
set(CPACK_DEBIAN_WIZARD_PACKAGE_RECOMMENDS "pkexec")
set(CPACK_COMPONENT_WIZARD_DESCRIPTION "Vellumark update wizard
The wizard that brings an installed Vellumark up to date in place.
Vellumark starts it as /usr/lib/vellumark/update -enableUpdate <program>;
it asks the update server whether a newer release exists, downloads its
files, backs up what it replaces and rolls back when something fails.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME vellumark-update-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION devel)
# Signatures may also be made with minisign itself and attached (--attach-signature).
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS minisign)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "Vellumark update wizard - release tools
update-publish writes a release and its update information into a folder
that a web server serves to the Vellumark update wizard; update-server
serves such a folder for tests, demonstrations and small setups.")

include(CPack)
