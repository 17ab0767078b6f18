# Workflow methods in the real server program (end-to-end harness): inbox rights, concurrent
# changes, mail failures, assignments and the late redirection timer on both engines.
tarvane_add_test(test_server_workflow_e2e SOURCES workflow/tst_workflow_e2e.cpp
                 LIBS tarvane_e2e_harness tarvane_test_deltas tarvane_appserver tarvane_data tarvane_core Qt6::Concurrent
                 LABELS e2e)
