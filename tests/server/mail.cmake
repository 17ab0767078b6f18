# E-mail: the header checks and encodings on their own (the send itself is tested end to end in
# tests/e2e/tst_e2e_mail.cpp against a real SMTP server).
tarvane_add_test(test_server_mailtext
    SOURCES mail/tst_mailtext.cpp LIBS tarvane_server_mail)
