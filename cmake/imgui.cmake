# Dear ImGui with its GLFW and OpenGL 3 backends, as the target `imgui`.
# Default: Debian's libimgui-dev (1.86), whose static library already holds both
# backends. With IMGUI_SOURCE_DIR the core and the two backends are compiled from
# that tree instead, so headers and library always come from one version.
if(IMGUI_SOURCE_DIR)
  if(NOT EXISTS ${IMGUI_SOURCE_DIR}/imgui.h OR NOT EXISTS ${IMGUI_SOURCE_DIR}/backends/imgui_impl_glfw.cpp)
    message(FATAL_ERROR "IMGUI_SOURCE_DIR=${IMGUI_SOURCE_DIR} is not a Dear ImGui source tree (no imgui.h or backends/)")
  endif()
  add_library(imgui STATIC
    ${IMGUI_SOURCE_DIR}/imgui.cpp
    ${IMGUI_SOURCE_DIR}/imgui_draw.cpp
    ${IMGUI_SOURCE_DIR}/imgui_tables.cpp
    ${IMGUI_SOURCE_DIR}/imgui_widgets.cpp
    ${IMGUI_SOURCE_DIR}/backends/imgui_impl_glfw.cpp
    ${IMGUI_SOURCE_DIR}/backends/imgui_impl_opengl3.cpp)
  target_include_directories(imgui SYSTEM PUBLIC ${IMGUI_SOURCE_DIR} ${IMGUI_SOURCE_DIR}/backends)
  target_link_libraries(imgui PUBLIC PkgConfig::GLFW OpenGL::OpenGL ${CMAKE_DL_LIBS})
else()
  pkg_check_modules(IMGUI_PKG REQUIRED IMPORTED_TARGET imgui)
  find_path(IMGUI_BACKENDS_DIR imgui_impl_glfw.h PATHS ${IMGUI_PKG_INCLUDE_DIRS} PATH_SUFFIXES backends REQUIRED NO_DEFAULT_PATH)
  add_library(imgui INTERFACE)
  target_include_directories(imgui SYSTEM INTERFACE ${IMGUI_PKG_INCLUDE_DIRS} ${IMGUI_BACKENDS_DIR})
  target_link_libraries(imgui INTERFACE PkgConfig::IMGUI_PKG PkgConfig::GLFW OpenGL::OpenGL)
endif()
