// The statement caches of a connection (server statements kept prepared, client statements
// prepared under the client role) evict the entry used longest ago.
#pragma once

// The entry of a statement cache used longest ago (each entry counts its last use in `used`).
template<class Hash>
typename Hash::iterator leastRecentlyUsed(Hash &cache)
{
    auto oldest = cache.begin();
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->used < oldest->used)
            oldest = it;
    return oldest;
}
