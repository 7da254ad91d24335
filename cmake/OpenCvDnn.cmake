# OpenCV's DNN module, which Debian ships without a CMake or pkg-config file. Its headers are system headers: they
# warn under C++20.
include_guard(GLOBAL)
find_path(OPENCV_DNN_INCLUDE_DIR opencv2/dnn.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(OPENCV_DNN_LIBRARY opencv_dnn REQUIRED)
find_library(OPENCV_CORE_LIBRARY opencv_core REQUIRED)
add_library(opencv_dnn_imported INTERFACE IMPORTED GLOBAL)
target_include_directories(opencv_dnn_imported SYSTEM INTERFACE ${OPENCV_DNN_INCLUDE_DIR})
target_link_libraries(opencv_dnn_imported INTERFACE ${OPENCV_DNN_LIBRARY} ${OPENCV_CORE_LIBRARY})
