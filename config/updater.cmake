# The framework plugins that the program registers. The update settings are deployment settings
# (cmake/deployment.cmake); their lookup is compiled per executable (config/config.cmake).
target_sources(talvoro_app PRIVATE ${CMAKE_SOURCE_DIR}/src/lib/framework_plugins.cpp)
target_link_libraries(talvoro_app PUBLIC kestrel_plugins)
