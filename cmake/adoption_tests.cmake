# Tests of what a user adopts: the Debian package, the protocol's schemas
# checked against real exchanges, and the Node, Python and MCP clients.

set(DH_SCRIPTS ${CMAKE_SOURCE_DIR}/scripts)

# The exchange log starts empty for each run of the process and desktop
# tests, which set up the "exchanges" the schema check reads: asking for the
# check runs them all first; running some of them does not run the check.
add_test(NAME response_log_reset COMMAND ${CMAKE_COMMAND} -E rm -f ${DH_RESPONSE_LOG})
set_tests_properties(response_log_reset PROPERTIES FIXTURES_SETUP response_log)

# npm ci from the committed lockfiles, and the TypeScript builds.
add_test(NAME clients_setup COMMAND bash ${DH_SCRIPTS}/test-clients.sh setup)
set_tests_properties(clients_setup PROPERTIES FIXTURES_SETUP clients TIMEOUT 600)

# The results that the process and desktop tests produce; a missing one
# means the check validated less than it claims.
set(DH_LOGGED_RESULTS status,cancel)
if(TARGET desktop_tests)
  string(APPEND DH_LOGGED_RESULTS ",apps,setApproved,screenshot,activate_app,click,scroll,type_text,press_key")
endif()
add_test(NAME response_schemas
  COMMAND node ${CMAKE_SOURCE_DIR}/schema/check/check-exchanges.mjs ${DH_RESPONSE_LOG}
          --require-results ${DH_LOGGED_RESULTS})
set_tests_properties(response_schemas PROPERTIES FIXTURES_REQUIRED "exchanges;clients")

# The version a build takes from its checkout, on scratch trees.
add_test(NAME source_version COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/source_version_test.sh)
set_tests_properties(source_version PROPERTIES SKIP_RETURN_CODE 77)

add_test(NAME package COMMAND bash ${DH_SCRIPTS}/test-package.sh ${CMAKE_BINARY_DIR})
set_tests_properties(package PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600 RUN_SERIAL TRUE)

if(TARGET probe)
  foreach(client node python mcp)
    add_test(NAME client_${client} COMMAND bash ${DH_SCRIPTS}/test-clients.sh ${client})
    set_tests_properties(client_${client} PROPERTIES
      ENVIRONMENT "BUILD_DIR=${CMAKE_BINARY_DIR}" FIXTURES_REQUIRED clients
      TIMEOUT 300 RUN_SERIAL TRUE)
  endforeach()
endif()
