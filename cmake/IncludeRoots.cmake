# Gives a library under lib/ an include root that holds its own folder and
# nothing else. Its headers keep their names ("base/WbString.h"), but a
# target sees a library's headers only by linking that library, so the link
# graph and the include graph cannot drift apart.
function(storelift_include_root target)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${PROJECT_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()
