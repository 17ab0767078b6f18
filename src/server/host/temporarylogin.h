// TEMPORARY: a minimal TUserSecurity.Login_User so that sessions can log in until the accounts
// layer supplies the real login (rights, audit rows, throttling). It checks the name and the
// stored password hash and binds the user to the session; nothing else.
#pragma once

class ServiceRegistry;

void registerTemporaryLogin(ServiceRegistry &registry);
