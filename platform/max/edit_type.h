/// How a spinner and its edit show their value; parameter blocks name the same kinds for their spinners.
#pragma once

enum EditSpinnerType
{
	EDITTYPE_INT,
	EDITTYPE_FLOAT,
	EDITTYPE_UNIVERSE,
	EDITTYPE_POS_INT,
	EDITTYPE_POS_FLOAT,
	EDITTYPE_POS_UNIVERSE,
	EDITTYPE_TIME,
};
