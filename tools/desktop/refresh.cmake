# Brings the caches that make the desktop files known up to date with what
# is installed under `prefix`, after an install or an uninstall: the MIME
# database, the applications' MIME cache, the icon cache, and the
# gdk-pixbuf loaders cache. Included by the install and by uninstall.cmake
# with the settings of the configured build.

set(mime "${prefix}/${data_dir}/mime")
if(EXISTS "${mime}/packages")
  message(STATUS "Updating the MIME database in ${mime}")
  execute_process(COMMAND "${update_mime_database}" "${mime}")
endif()
if(update_desktop_database AND EXISTS "${prefix}/${data_dir}/applications")
  execute_process(COMMAND "${update_desktop_database}" -q "${prefix}/${data_dir}/applications")
endif()
# Only a theme folder that has a cache needs it updated: without one, the
# folder itself is read.
set(icons "${prefix}/${data_dir}/icons/hicolor")
if(update_icon_cache AND EXISTS "${icons}/icon-theme.cache")
  execute_process(COMMAND "${update_icon_cache}" -q -t -f "${icons}")
endif()

set(loaders "${prefix}/${loader_dir}")
if(loaders STREQUAL system_loaders)
  message(STATUS "Updating the system's gdk-pixbuf loaders cache")
  execute_process(COMMAND "${query_loaders}" --update-cache)
else()
  # A cache of the system's loaders and those under the prefix, beside the
  # prefix's loader folder; none once the prefix has no loaders left.
  file(GLOB modules "${loaders}/*.so")
  if(modules)
    file(GLOB system_modules "${system_loaders}/*.so")
    message(STATUS "Writing ${loaders}.cache")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${query_environment}
                            "${query_loaders}" ${system_modules} ${modules}
                    OUTPUT_FILE "${loaders}.cache")
    set(environment "export GDK_PIXBUF_MODULE_FILE=\"${loaders}.cache\"")
    string(APPEND environment "\n  export XDG_DATA_DIRS=\"${prefix}/${data_dir}:\${XDG_DATA_DIRS:-/usr/local/share:/usr/share}\"")
    set(qt_paths "")
    foreach(qt_dir ${qt_plugin_dirs})
      list(APPEND qt_paths "${prefix}/${qt_dir}")
    endforeach()
    if(qt_paths)
      string(REPLACE ";" ":" qt_paths "${qt_paths}")
      string(APPEND environment "\n  export QT_PLUGIN_PATH=\"${qt_paths}\"")
    endif()
    string(APPEND environment "\n  export PATH=\"${prefix}/bin:\$PATH\"")
    message(STATUS "${prefix} is not the system's own prefix (${system_prefix}): "
                   "programs find the PIC loader, type, viewer and Qt plugins once the "
                   "session's environment has (in ~/.profile, for example)\n  ${environment}")
  else()
    file(REMOVE "${loaders}.cache")
  endif()
endif()
