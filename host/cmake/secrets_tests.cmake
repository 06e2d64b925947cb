# Checks of the credential store, the global shortcuts and the window layer against the real
# desktop services.
# They need a Secret Service on D-Bus or an X display, so CTest does not run them:
# scripts/tests.d/secrets.sh, shortcuts.sh and web-windows.sh do, each in its own session.

add_executable(secrets_libsecret_test
  tests/gtk/secrets_libsecret_test.cpp
  src/platform/gtk/secrets_libsecret.cpp)
target_link_libraries(secrets_libsecret_test PRIVATE
  presenter_core PkgConfig::LIBSECRET GTest::gtest GTest::gtest_main)

add_executable(global_shortcuts_test
  tests/gtk/global_shortcuts_test.cpp
  src/platform/gtk/global_shortcuts.cpp)
target_link_libraries(global_shortcuts_test PRIVATE
  presenter_core PkgConfig::KEYBINDER PkgConfig::GTK GTest::gtest)

add_executable(web_app_test tests/gtk/web_app_test.cpp)
target_link_libraries(web_app_test PRIVATE presenter_gtk GTest::gtest)
