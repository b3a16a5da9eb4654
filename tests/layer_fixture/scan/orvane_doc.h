// The folder the fixture's upward include names.
#pragma once
