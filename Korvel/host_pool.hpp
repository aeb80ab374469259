#pragma once

// Placeholder: worker threads of the host path.
class HostPool {};
